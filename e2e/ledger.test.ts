import { readFile } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { localSelect } from './harness/session.mjs';
import { startSignedInClient } from './harness/signed-in.mjs';
import { addToCart, openRegister } from './harness/till.mjs';

// The owner sells on credit at the till, then collects part of the debt from
// Customer Accounts while the device is not syncing: the payment lands once on
// the real server, which pays the same invoice down by the same amount.

let client: Awaited<ReturnType<typeof startSignedInClient>>;
let page: Page;
let token: string;

async function api(pathAndQuery: string): Promise<Record<string, unknown>> {
  const reply = await fetch(`${client.server.url}/mobile/v2${pathAndQuery}`, {
    headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
  });
  if (!reply.ok) throw new Error(`${pathAndQuery}: HTTP ${reply.status}`);
  return (await reply.json()) as Record<string, unknown>;
}

/** The server's invoice, read through its own pull. */
async function serverInvoice(uuid: string): Promise<Record<string, unknown> | undefined> {
  let cursor: string | null = null;
  for (;;) {
    const query = new URLSearchParams({ limit: '1000', entities: 'invoice' });
    if (cursor) query.set('cursor', cursor);
    const page = await api(`/sync/pull?${query.toString()}`);
    const found = ((page.changes as Record<string, Record<string, unknown>[]>).invoice ?? []).find(
      (r) => r.uuid === uuid,
    );
    if (found) return found;
    cursor = String(page.cursor);
    if (page.has_more !== true) return undefined;
  }
}

async function syncNow() {
  for (let run = 0; run < 2; run++)
    await page.evaluate(async () => {
      await (window.__tovikSync!.engine() as { sync(force: boolean): Promise<void> }).sync(true);
    });
}

const screenshots = () => process.env.TOVIK_SCREENSHOTS ?? '';

beforeAll(async () => {
  client = await startSignedInClient({
    email: 'owner@demo.test',
    password: 'demo-owner-1',
    landing: '[data-testid="tab-ledger"]',
  });
  page = client.page;
  await page.waitForFunction(() => window.__tovikSync?.engine() != null);
  const login = await fetch(`${client.server.url}/mobile/v2/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ email: 'owner@demo.test', password: 'demo-owner-1', device_name: 'checker' }),
  });
  token = String(((await login.json()) as { token: string }).token);
}, 90_000);

afterAll(async () => {
  await client?.stop();
});

describe('customer accounts', () => {
  let invoiceUuid = '';

  it('shows a credit sale made at the till as what the customer owes', async () => {
    await page.getByTestId('tab-pos').click();
    await openRegister(page, 100);
    // 4 × milk at 4.50 for Huda, on her account.
    await addToCart(page, '6191000000011', 4);
    await page.locator('[data-field="client"]').fill('هدى');
    await page.locator('.choices button', { hasText: 'هدى الزوي' }).click();
    await page.locator('[data-part="client"]').waitFor();
    await page.locator('[data-method="credit"]').click();
    await page.keyboard.press('F12');
    await page.locator('[data-part="sale-complete"]').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('[data-part="sale-complete"]').waitFor({ state: 'detached' });
    await syncNow();
    await expect
      .poll(
        async () =>
          (await localSelect(page, "SELECT invoice_number FROM invoices WHERE pos_method = 'credit'"))[0]
            ?.invoice_number,
        {
          timeout: 30_000,
        },
      )
      .toMatch(/^SAL/);
    invoiceUuid = String((await localSelect(page, "SELECT uuid FROM invoices WHERE pos_method = 'credit'"))[0]!.uuid);

    // The till hides the tab bar: home first.
    await page.getByTestId('home-button').click();
    await page.getByTestId('tab-ledger').click();
    const row = page.getByTestId('debt-row').filter({ hasText: 'هدى الزوي' });
    await expect.poll(() => row.textContent()).toContain('18.00 LYD');
    expect(await page.getByTestId('ledger-totals').textContent()).toContain('18.00');
  });

  it('records a partial payment offline that the server applies to the same invoice', async () => {
    await page.evaluate(() => (window.__tovikSync!.engine() as { halt(): Promise<void> }).halt());
    // By keyboard: the row, then the amount, a method and the record button.
    const row = page.getByTestId('debt-row').filter({ hasText: 'هدى الزوي' });
    await row.focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => page.getByTestId('open-invoice').count()).toBe(1);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid')))
      .toBe('settle-amount');
    await page.keyboard.type('7.5');
    await page.getByTestId('settle-method-transfer').click();
    await page.getByTestId('settle-reference').fill('TR-55');
    await page.getByTestId('settle-reference').press('Enter');
    const done = page.getByTestId('payment-done');
    await done.waitFor();
    expect(await page.getByTestId('payment-left').textContent()).toContain('10.50 LYD');
    expect(await localSelect(page, 'SELECT paid_amount, status FROM invoices WHERE uuid = ?', [invoiceUuid])).toEqual([
      { paid_amount: 7.5, status: 'partially_paid' },
    ]);
    expect((await serverInvoice(invoiceUuid))?.paid_amount).toBe(0);
    if (screenshots()) await page.screenshot({ path: path.join(screenshots(), 'ledger-ar.png'), fullPage: true });

    await page.evaluate(() => (window.__tovikSync!.engine() as { resume(): void }).resume());
    await syncNow();
    await expect.poll(async () => (await serverInvoice(invoiceUuid))?.paid_amount, { timeout: 30_000 }).toBe(7.5);
    expect((await serverInvoice(invoiceUuid))?.status).toBe('partially_paid');
    expect(await localSelect(page, 'SELECT amount, method, reference, dirty FROM settlements')).toEqual([
      { amount: 7.5, method: 'transfer', reference: 'TR-55', dirty: 0 },
    ]);
    expect(await localSelect(page, 'SELECT entity FROM dead_letter')).toEqual([]);
    await page.getByTestId('payment-done-close').click();
  });

  it('downloads the customer statement from the server', async () => {
    const download = page.waitForEvent('download');
    await page.getByTestId('statement-pdf').click();
    const file = await download;
    expect(file.suggestedFilename()).toContain('هدى الزوي');
    expect((await readFile((await file.path())!)).subarray(0, 5).toString()).toBe('%PDF-');
  });

  it('shows both screens in English', async () => {
    await page.getByTestId('language').click();
    await expect.poll(() => page.locator('html').getAttribute('lang')).toBe('en');
    await expect.poll(() => page.locator('#ledger-title').textContent()).toBe('Customer Accounts');
    if (screenshots()) await page.screenshot({ path: path.join(screenshots(), 'ledger-en.png'), fullPage: true });
    await page.getByTestId('tab-clients').click();
    await page.getByTestId('clients-search').fill('هدي');
    await expect.poll(() => page.getByTestId('client-row').count()).toBe(1);
    await page.getByTestId('client-row').click();
    await page.getByTestId('client-form').waitFor();
    if (screenshots()) await page.screenshot({ path: path.join(screenshots(), 'clients-en.png'), fullPage: true });
  });
});
