import { readFile } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './harness/chromium.mjs';
import { apiToken, signedInDevice, syncNow } from './harness/devices.mjs';
import type { ServeHost } from './harness/serve-host.mjs';
import { startServer, type TestServer } from './harness/server.mjs';
import { localSelect } from './harness/session.mjs';
import { addToCart, chargeInCash, openRegister } from './harness/till.mjs';
// Brings the type of window.__tovikShell.
import type {} from '../client/shell/test-hook';

// The owner keeps the catalogue in the back office and the cashier's till sells
// from it after a sync; a cashier's own product never reaches the server; a
// spreadsheet with messy rows goes in with the right counts and comes back out
// unchanged after a second round.

const OWNER = { email: 'owner@demo.test', password: 'demo-owner-1' };
const CASHIER = { email: 'cashier@demo.test', password: 'demo-cashier-1' };
const ROWS = 2_000;
const screenshots = () => process.env.TOVIK_SCREENSHOTS ?? '';

let server: TestServer;
let browser: Awaited<ReturnType<typeof launchChromium>>;
const hosts: ServeHost[] = [];
let owner: Page;
let till: Page;
let token = '';

async function serverProducts(): Promise<Record<string, unknown>[]> {
  const out: Record<string, unknown>[] = [];
  let cursor = '';
  for (;;) {
    const query = new URLSearchParams({ limit: '1000', entities: 'product' });
    if (cursor) query.set('cursor', cursor);
    const reply = await fetch(`${server.url}/mobile/v2/sync/pull?${query.toString()}`, {
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
    });
    const page = (await reply.json()) as {
      changes: { product?: Record<string, unknown>[] };
      cursor: string;
      has_more: boolean;
    };
    out.push(...(page.changes.product ?? []));
    cursor = page.cursor;
    if (!page.has_more) return out;
  }
}

async function importFile(page: Page, name: string, text: string): Promise<string> {
  await page.getByTestId('toast').evaluateAll((toasts) => toasts.forEach((t) => t.remove()));
  await page
    .getByTestId('products-import')
    .setInputFiles({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
  const toast = page.getByTestId('toast').filter({ hasText: /Import finished|اكتمل الاستيراد/ });
  await toast.waitFor({ timeout: 60_000 });
  return String(await toast.locator('.detail').textContent());
}

async function exportFile(page: Page): Promise<string> {
  const download = page.waitForEvent('download');
  await page.getByTestId('products-export').click();
  const file = await download;
  expect(file.suggestedFilename()).toMatch(/^products-\d{4}-\d{2}-\d{2}\.csv$/);
  return (await readFile((await file.path())!)).toString('utf8');
}

beforeAll(async () => {
  server = await startServer();
  browser = await launchChromium();
  owner = await signedInDevice(browser, server, { ...OWNER, landing: '[data-testid="tab-products"]' }, hosts);
  till = await signedInDevice(browser, server, { ...CASHIER, landing: '[data-screen="till"]' }, hosts);
  token = await apiToken(server, OWNER);
}, 120_000);

afterAll(async () => {
  for (const host of hosts) await host.stop();
  await browser?.close();
  await server?.stop();
});

describe('products', () => {
  it("the owner adds a product in the form and the cashier's till sells it after sync", async () => {
    await owner.getByTestId('tab-products').click();
    await owner.getByTestId('product-add').click();
    await owner.getByTestId('product-name').fill('شاي أخضر فاخر');
    await owner.getByTestId('product-sku').fill('E2E-TEA-1');
    await owner.getByTestId('product-price').fill('3.25');
    await owner.getByTestId('product-stock').fill('12');
    await owner.getByTestId('product-alert').fill('2');
    await owner.getByTestId('product-save').click();
    await owner.getByTestId('product-form').waitFor({ state: 'detached' });
    // Found by a search typed with other letter forms (ى for ي, bare alef).
    await owner.getByTestId('products-search').fill('شاى اخضر فاخر');
    await expect.poll(() => owner.getByTestId('product-row').count()).toBe(1);
    await syncNow(owner);
    await expect
      .poll(async () => (await serverProducts()).find((p) => p.sku === 'E2E-TEA-1')?.stock, { timeout: 30_000 })
      .toBe(12);

    await expect
      .poll(
        async () => {
          await syncNow(till);
          return (await localSelect(till, "SELECT COUNT(*) AS n FROM products WHERE sku = 'E2E-TEA-1'"))[0]?.n;
        },
        { timeout: 30_000 },
      )
      .toBe(1);
    await openRegister(till, 50);
    await addToCart(till, 'E2E-TEA-1', 2);
    await chargeInCash(till);
    await syncNow(till);
    await expect
      .poll(async () => (await serverProducts()).find((p) => p.sku === 'E2E-TEA-1')?.stock, { timeout: 30_000 })
      .toBe(10);

    // The owner's list follows, and a recount moves the server by the difference.
    await syncNow(owner);
    const chip = owner.getByTestId('product-stock-chip');
    await expect.poll(() => chip.textContent()).toBe('10');
    await chip.click();
    await owner.getByTestId('stock-count').fill('7');
    await owner.getByTestId('stock-reason').selectOption('wastage');
    await owner.getByTestId('stock-save').click();
    await expect.poll(() => chip.textContent()).toBe('7');
    await syncNow(owner);
    await expect
      .poll(async () => (await serverProducts()).find((p) => p.sku === 'E2E-TEA-1')?.stock, { timeout: 30_000 })
      .toBe(7);
    expect(await localSelect(owner, 'SELECT delta, reason, dirty FROM stock_adjustments')).toEqual([
      { delta: -3, reason: 'wastage', dirty: 0 },
    ]);
  });

  it('a cashier cannot create a product: the server refuses it and says why', async () => {
    await till.evaluate(async () => {
      const engine = window.__tovikSync!.engine() as {
        save(entity: string, data: Record<string, unknown>): Promise<string>;
      };
      await engine.save('product', {
        type: 'product',
        is_active: 1,
        name: 'Cashier made',
        sku: 'E2E-CASHIER',
        price: 1,
        stock: 5,
      });
    });
    await syncNow(till);
    await expect
      .poll(
        async () =>
          (await localSelect(till, "SELECT entity, reason, detail_json FROM dead_letter WHERE entity = 'product'"))[0],
      )
      .toMatchObject({ entity: 'product', reason: 'forbidden' });
    const [letter] = await localSelect(till, "SELECT detail_json FROM dead_letter WHERE entity = 'product'");
    expect(String(letter?.detail_json)).toContain('Only the owner can add, change or remove products.');
    expect((await serverProducts()).some((p) => p.sku === 'E2E-CASHIER')).toBe(false);
  });

  it('imports a messy spreadsheet with the right counts and exports it back equal after a second round', async () => {
    const lines = ['name,sku,price,cost_price,stock,stock_alert'];
    for (let i = 1; i <= ROWS; i++) {
      const n = String(i).padStart(5, '0');
      lines.push(`Item ${n},SKU-${n},${(i * 0.25).toFixed(2)},${(i * 0.1).toFixed(1)},${i % 40},${i % 7}`);
    }
    lines.push(
      ',SKU-NONAME,1,,,', // no name: skipped
      'Negative,SKU-NEG,-1,,,', // negative price: skipped
      'Unreadable,SKU-BAD,abc,,,', // price not a number: skipped
      'Heavy,SKU-KG,2,12 kg,,', // cost not a number: skipped
      '', // blank: not a row at all
      'Item 00005,SKU-00005,9.5,,,', // again: updates the product made above
      "'=SUM(A1),SKU-FORMULA,4,,,",
      '"Tea, ""green""",SKU-QUOTE,5,,,',
      'أرز بسمتي,SKU-RICE,6.75,5,30,3',
      'Free sample,SKU-FREE,,,,',
    );
    const detail = await importFile(owner, 'shop.csv', `\uFEFF${lines.join('\r\n')}\r\n`);
    expect(detail).toMatch(/2004 (new|جديد) · 1 (updated|محدّث) · 4 (skipped|متخطى)/);
    const pick = (sku: string) =>
      localSelect(owner, 'SELECT name, price, cost_price, stock, stock_alert FROM products WHERE sku = ?', [sku]);
    expect(await pick('SKU-00005')).toEqual([
      { name: 'Item 00005', price: 9.5, cost_price: null, stock: 5, stock_alert: null },
    ]);
    expect((await pick('SKU-FORMULA'))[0]?.name).toBe('=SUM(A1)');
    expect((await pick('SKU-QUOTE'))[0]?.name).toBe('Tea, "green"');
    expect((await pick('SKU-FREE'))[0]?.price).toBe(0);

    const first = await exportFile(owner);
    expect(first.startsWith('\uFEFFname,sku,price,cost_price,stock,stock_alert\r\n')).toBe(true);
    expect(first).toContain("'=SUM(A1),SKU-FORMULA,4,,0,");
    expect(first).toContain('"Tea, ""green""",SKU-QUOTE,5,,0,');
    const products = Number((await localSelect(owner, 'SELECT COUNT(*) AS n FROM products WHERE deleted = 0'))[0]?.n);
    expect(first.trimEnd().split('\r\n')).toHaveLength(products + 1);

    const again = await importFile(owner, 'round.csv', first);
    expect(again).toMatch(new RegExp(`^0 (new|جديد) · ${products} (updated|محدّث)$`));
    expect(await exportFile(owner)).toBe(first);
    await syncNow(owner);
    await expect.poll(async () => (await serverProducts()).length, { timeout: 60_000 }).toBe(products);
  }, 180_000);

  it('opens a product asked for by the palette, and counts the inventory over every product', async () => {
    const [tea] = await localSelect(owner, "SELECT uuid FROM products WHERE sku = 'E2E-TEA-1'");
    await owner.getByTestId('products-search').fill('');
    await owner.evaluate((uuid) => window.__tovikShell!.goTo('products', { kind: 'product', uuid }), String(tea?.uuid));
    await expect.poll(() => owner.getByTestId('product-name').inputValue()).toBe('شاي أخضر فاخر');
    expect(await owner.getByTestId('product-stock').count()).toBe(0); // stock moves only through corrections
    if (screenshots()) await owner.screenshot({ path: path.join(screenshots(), 'products-ar.png') });

    await owner.evaluate(() => window.__tovikShell!.goTo('inventory'));
    const [all] = await localSelect(
      owner,
      "SELECT COUNT(*) AS n FROM products WHERE deleted = 0 AND IFNULL(type, 'product') = 'product'",
    );
    await expect.poll(() => owner.getByTestId('figure-products').textContent()).toBe(String(all?.n));
    expect(Number(all?.n)).toBeGreaterThan(500);
    expect(await owner.getByTestId('inventory-row').count()).toBe(500);
    await owner.getByTestId('catalog-portal').click();
    await owner.getByTestId('toast').filter({ hasText: 'غير متاح بعد' }).waitFor();
    if (screenshots()) await owner.screenshot({ path: path.join(screenshots(), 'inventory-ar.png') });

    await owner.getByTestId('language').click();
    await owner.evaluate(() => window.__tovikShell!.goTo('categories'));
    await expect.poll(() => owner.locator('#catalog-title').textContent()).toBe('Categories');
    await expect
      .poll(() => owner.getByTestId('catalog-row').filter({ hasText: 'Beverages' }).count())
      .toBeGreaterThan(0);
    if (screenshots()) await owner.screenshot({ path: path.join(screenshots(), 'categories-en.png') });
  });
});
