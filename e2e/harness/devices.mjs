import { startServeHost } from './serve-host.mjs';
import { signInThroughScreen } from './session.mjs';

// Several devices of one company in one browser: each its own served host
// and data folder, signed in through the sign-in screen.

/**
 * @param {{ context: import('playwright-core').BrowserContext }} browser
 * @param {{ url: string }} server
 * @param {{ email: string, password: string, landing: string }} account
 * @param {import('./serve-host.mjs').ServeHost[]} hosts the test stops these
 */
export async function signedInDevice(browser, server, { email, password, landing }, hosts) {
  const host = await startServeHost();
  hosts.push(host);
  const page = await browser.context.newPage();
  await signInThroughScreen(page, { hostUrl: host.url, serverUrl: server.url, email, password, landing });
  await page.waitForFunction(() => /** @type {any} */ (window).__tovikSync?.engine() != null);
  return page;
}

/**
 * The engine's own forced run, plus the one a kick may have started meanwhile.
 * @param {import('playwright-core').Page} page
 */
export async function syncNow(page) {
  for (let run = 0; run < 2; run++)
    await page.evaluate(async () => {
      await /** @type {any} */ (window).__tovikSync.engine().sync(true);
    });
}

/**
 * A token of the server's own API, for reading what it holds.
 * @param {{ url: string }} server
 * @param {{ email: string, password: string }} account
 */
export async function apiToken(server, { email, password }) {
  const login = await fetch(`${server.url}/mobile/v2/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ email, password, device_name: 'checker' }),
  });
  return String(/** @type {{ token: string }} */ (await login.json()).token);
}

/**
 * Keeps the page each print frame is given (A4 pages print from a frame);
 * the returned function waits for the first one.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<() => Promise<string>>}
 */
export async function capturePrintedPages(page) {
  await page.evaluate(() => {
    /** @type {string[]} */
    const pages = [];
    /** @type {any} */ (window).printedPages = pages;
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes) if (node instanceof HTMLIFrameElement) pages.push(node.srcdoc);
    }).observe(document.body, { childList: true });
  });
  return async () =>
    String(await page.waitForFunction(() => /** @type {any} */ (window).printedPages[0]).then((h) => h.jsonValue()));
}
