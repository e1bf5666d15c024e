import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './harness/chromium.mjs';
import { capturePrintedPages, signedInDevice, syncNow } from './harness/devices.mjs';
import type { ServeHost } from './harness/serve-host.mjs';
import { startServer, type TestServer } from './harness/server.mjs';
import { localSelect } from './harness/session.mjs';
import { addToCart, chargeInCash, openRegister } from './harness/till.mjs';

// The owner's morning: the day's till sales on Home and on the Operations
// Board, and the notepad kept while the server is down, read on a second
// device of the company once it is back.

let server: TestServer;
let browser: Awaited<ReturnType<typeof launchChromium>>;
const hosts: ServeHost[] = [];

const device = () =>
  signedInDevice(
    browser,
    server,
    { email: 'owner@demo.test', password: 'demo-owner-1', landing: '[data-testid="dashboard"]' },
    hosts,
  );

const figure = (page: Page, name: string) => page.locator(`[data-figure="${name}"]`);
const text = async (page: Page, selector: string) =>
  ((await page.locator(selector).textContent()) ?? '').replace(/\s+/g, ' ');

beforeAll(async () => {
  server = await startServer();
  browser = await launchChromium();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  for (const host of hosts) await host.stop();
  await server?.stop();
});

describe('the owner overview', () => {
  let a: Page;
  let b: Page;

  beforeAll(async () => {
    a = await device();
    b = await device();
  }, 90_000);

  it('shows the till sales of the day on Home and on the Operations Board', async () => {
    await a.getByTestId('tab-pos').click();
    await openRegister(a, 100);
    // 5 × rice at 32 in cash, then 4 × milk at 4.50 on Huda's account.
    await addToCart(a, '6191000003012', 5);
    await chargeInCash(a);
    await a.locator('[data-part="sale-complete"]').waitFor({ state: 'detached' });
    await addToCart(a, '6191000000011', 4);
    await a.locator('[data-field="client"]').fill('هدى');
    await a.locator('.choices button', { hasText: 'هدى الزوي' }).click();
    await a.locator('[data-part="client"]').waitFor();
    await a.locator('[data-method="credit"]').click();
    await a.keyboard.press('F12');
    await a.locator('[data-part="sale-complete"]').waitFor();
    await a.keyboard.press('Enter');
    await a.locator('[data-part="sale-complete"]').waitFor({ state: 'detached' });
    await syncNow(a);
    await expect
      .poll(
        async () =>
          (await localSelect(a, 'SELECT COUNT(*) AS n FROM invoices WHERE invoice_number IS NOT NULL AND dirty = 0'))[0]
            ?.n,
        {
          timeout: 30_000,
        },
      )
      .toBe(2);

    // The till's home button leads to the board; Home is one of its section shortcuts.
    await a.getByTestId('home-button').click();
    await a.locator('.section-row').getByRole('button', { name: 'الرئيسية', exact: true }).click();
    await expect.poll(() => a.getByTestId('home').getAttribute('aria-busy')).toBe('false');
    // On a wide window the figure cards share one row.
    const tops = await a
      .locator('[data-figure]')
      .evaluateAll((cards) => cards.map((c) => Math.round(c.getBoundingClientRect().top)));
    expect(new Set(tops).size).toBe(1);
    expect(await figure(a, 'today').locator('strong').textContent()).toBe('178.00');
    expect(await figure(a, 'today').locator('p').first().textContent()).toBe('2 مبيعات');
    expect(await figure(a, 'week').locator('strong').textContent()).toBe('178.00');
    expect(await figure(a, 'week').locator('p').textContent()).toBe('2 مبيعات');
    expect(await text(a, '[data-figure="owed"]')).toContain('18.00 LYD');
    const numbers = (await localSelect(a, 'SELECT invoice_number FROM invoices ORDER BY invoice_number')).map((r) =>
      String(r.invoice_number),
    );
    const latest = await a.getByTestId('home').locator('section', { hasText: numbers[0]! }).textContent();
    for (const number of numbers) expect(latest).toContain(number);

    await a.locator('[data-section="dashboard"]').click();
    await expect.poll(() => a.getByTestId('dashboard').getAttribute('aria-busy')).toBe('false');
    await expect.poll(() => figure(a, 'sales-today').locator('strong').textContent()).toContain('178.00');
    expect(await figure(a, 'sales-today').locator('p').textContent()).toMatch(/^2 /);
    expect(await figure(a, 'collected').locator('strong').textContent()).toContain('160.00');
    // 160 of 178.
    expect(await figure(a, 'collected').locator('p').textContent()).toBe('90%');
    expect(await figure(a, 'net').locator('strong').textContent()).toContain('160.00');
    const count = (column: string) => a.locator(`[data-column="${column}"] h2 .chip`).textContent();
    expect([await count('waiting'), await count('unpaid'), await count('paid')]).toEqual(['0', '1', '1']);
    expect(await a.locator('[data-column="unpaid"]').textContent()).toContain('هدى الزوي');

    // The daily close prints from the board: the day's sales and its cash.
    const printed = await capturePrintedPages(a);
    await a.locator('[data-action="daily-close"]').click();
    await a.locator('[data-action="daily-close-a4"]').click();
    const page = (await printed())
      .replace(/<[^>]+>/g, ' ')
      .replace(/\u200E/g, '')
      .replace(/\s+/g, ' ');
    expect(page).toMatch(/المبيعات \(2\) 178\.00 LYD/);
    expect(page).toMatch(/نقدية اليوم 160\.00 LYD/);
  });

  it('keeps a note written while the server is down and finds it on another device once it is back', async () => {
    await server.halt();
    try {
      await a.getByTestId('tab-notes').click();
      await a.locator('[data-action="new-note"]').click();
      await a.locator('[data-field="note-title"]').fill('طلبية الأسبوع');
      await a.locator('[data-field="note-body"]').fill('مراجعة أسعار الدقيق مع المورد قبل الخميس');
      await a.locator('[data-action="save-note"]').click();
      await a.locator('[data-part="note-form"]').waitFor({ state: 'detached' });
      await syncNow(a);
      expect(await localSelect(a, "SELECT COUNT(*) AS n FROM outbox WHERE entity = 'note'")).toEqual([{ n: 1 }]);
      expect(await a.locator('li.note .chip').count()).toBe(1);
    } finally {
      await server.resume();
    }
    await syncNow(a);
    await expect
      .poll(async () => (await localSelect(a, "SELECT COUNT(*) AS n FROM outbox WHERE entity = 'note'"))[0]?.n, {
        timeout: 30_000,
      })
      .toBe(0);

    await syncNow(b);
    await b.getByTestId('tab-notes').click();
    // Plain alef typed for the hamza written; every word must match.
    await b.locator('[data-field="notes-search"]').fill('اسعار الدقيق');
    await expect.poll(() => b.locator('li.note').count()).toBe(1);
    expect(await b.locator('li.note mark').allTextContents()).toEqual(['أسعار', 'الدقيق']);
    expect(await b.locator('li.note .title').textContent()).toBe('طلبية الأسبوع');
    await b.locator('[data-field="notes-search"]').fill('اسعار السكر');
    await expect.poll(() => b.locator('li.note').count()).toBe(0);
  });
});
