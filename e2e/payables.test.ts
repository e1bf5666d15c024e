import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeEscPos, inkBands } from './escpos/decode';
import { imageToPng } from './escpos/png';
import { launchChromium } from './harness/chromium.mjs';
import { startPrivateCups, type PrivateCups } from './harness/cupsd.mjs';
import { startCapturePrinter, type CapturePrinter } from './harness/printer-listener.mjs';
import { apiToken, capturePrintedPages, signedInDevice, syncNow } from './harness/devices.mjs';
import type { ServeHost } from './harness/serve-host.mjs';
import { startServer, type TestServer } from './harness/server.mjs';
import { localSelect } from './harness/session.mjs';

// The owner's supplier bill on two devices of one company (two hosts, two
// data folders): recorded and part-paid on one, paid off on the other, with
// the payment's receipt on the receipt printer (a private CUPS raw queue whose
// job lands on a capture listener on loopback) and on an A4 page.

let server: TestServer;
let cups: PrivateCups;
let spooled: CapturePrinter;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let token = '';
const hosts: ServeHost[] = [];

const OWNER = { email: 'owner@demo.test', password: 'demo-owner-1' };
const device = () => signedInDevice(browser, server, { ...OWNER, landing: '[data-testid="tab-payables"]' }, hosts);

const engine = (page: Page, call: 'halt' | 'resume') =>
  page.evaluate(async (call) => {
    await (window.__tovikSync!.engine() as { halt(): Promise<void>; resume(): void })[call]();
  }, call);

/** The server's payable, read through its own pull. */
async function serverPayable(uuid: string): Promise<Record<string, unknown> | undefined> {
  let cursor: string | null = null;
  for (;;) {
    const query = new URLSearchParams({ limit: '1000', entities: 'payable' });
    if (cursor) query.set('cursor', cursor);
    const reply = await fetch(`${server.url}/mobile/v2/sync/pull?${query.toString()}`, {
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
    });
    if (!reply.ok) throw new Error(`pull: HTTP ${reply.status}`);
    const page = (await reply.json()) as {
      changes: Record<string, Record<string, unknown>[]>;
      cursor: unknown;
      has_more: unknown;
    };
    const found = (page.changes.payable ?? []).find((r) => r.uuid === uuid);
    if (found) return found;
    cursor = String(page.cursor);
    if (page.has_more !== true) return undefined;
  }
}

async function openPayable(page: Page, creditor: string) {
  await page.getByTestId('tab-payables').click();
  await page.locator('[data-filter="all"]').click();
  await page.getByTestId('payable-row').filter({ hasText: creditor }).locator('button.pick').click();
  await page.getByTestId('payable-detail').waitFor();
}

/** Pays through the detail's form and waits for what is left to show. */
async function pay(page: Page, amount: string, method: string, reference: string, left: string) {
  const form = page.getByTestId('payable-pay');
  await form.locator('[data-field="payment-amount"]').fill(amount);
  await form.locator(`[data-method="${method}"]`).click();
  await form.locator('[data-field="payment-reference"]').fill(reference);
  await form.locator('[data-action="payment-record"]').click();
  await expect.poll(async () => (await page.getByTestId('payable-remaining').textContent())?.trim()).toBe(left);
}

beforeAll(async () => {
  server = await startServer();
  spooled = await startCapturePrinter();
  cups = await startPrivateCups();
  await cups.addRawQueue('Receipt_Q', `socket://127.0.0.1:${spooled.port}`);
  // The hosts print through the private scheduler.
  process.env.CUPS_SERVER = cups.server;
  browser = await launchChromium();
  token = await apiToken(server, OWNER);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  for (const host of hosts) await host.stop();
  await cups?.stop();
  await spooled?.close();
  await server?.stop();
  delete process.env.CUPS_SERVER;
});

describe('a supplier bill paid in two parts on two devices', () => {
  const creditor = 'مطاحن الواحة';
  let a: Page;
  let b: Page;
  let uuid = '';

  beforeAll(async () => {
    a = await device();
    b = await device();
  }, 60_000);

  it('is recorded and part-paid on one device', async () => {
    await a.getByTestId('tab-payables').click();
    await a.locator('[data-action="payable-new"]').click();
    const form = a.getByTestId('payable-form');
    await form.locator('[data-field="payable-creditor"]').fill(creditor);
    await form.locator('[data-field="payable-amount"]').fill('300');
    await form.locator('[data-field="payable-due"]').fill('2026-01-31');
    await form.locator('[data-field="payable-description"]').fill('دقيق شهر يناير');
    await form.locator('[data-action="payable-save"]').click();
    await form.waitFor({ state: 'detached' });
    await a.getByTestId('payable-detail').waitFor();
    uuid = String((await localSelect(a, 'SELECT uuid FROM payables'))[0]?.uuid);
    await expect.poll(() => a.getByTestId('payable-totals').textContent()).toContain('300.00');

    await pay(a, '120', 'cash', '', '180.00 LYD');
    expect(await localSelect(a, 'SELECT paid_amount, status FROM payables')).toEqual([
      { paid_amount: 120, status: 'partial' },
    ]);
    await syncNow(a);
    await expect.poll(async () => (await serverPayable(uuid))?.paid_amount, { timeout: 30_000 }).toBe(120);
    expect((await serverPayable(uuid))?.status).toBe('partial');
  });

  it('is paid off on the other and reaches paid once on the server', async () => {
    await syncNow(b);
    await openPayable(b, creditor);
    expect(await b.getByTestId('payable-remaining').textContent()).toContain('180.00 LYD');
    // Taking the rest in full: "Pay all" fills in what is still owed.
    await b.locator('[data-action="pay-all"]').click();
    expect(await b.locator('[data-field="payment-amount"]').inputValue()).toBe('180');
    await pay(b, '180', 'bank_transfer', 'TR-9', '0.00 LYD');
    expect(await b.getByTestId('payable-pay').count()).toBe(0);
    await syncNow(b);
    // A run that sends nothing new leaves the server's figures as they are.
    await syncNow(b);
    await syncNow(a);

    const onServer = await serverPayable(uuid);
    expect(onServer).toMatchObject({ paid_amount: 300, status: 'paid', total_amount: 300 });
    expect((onServer!.payments as { amount: number; method: string }[]).map((p) => [p.amount, p.method])).toEqual([
      [180, 'bank_transfer'],
      [120, 'cash'],
    ]);
    for (const page of [a, b]) {
      expect(await localSelect(page, 'SELECT paid_amount, status FROM payables WHERE uuid = ?', [uuid])).toEqual([
        { paid_amount: 300, status: 'paid' },
      ]);
      expect(await localSelect(page, 'SELECT COUNT(*) AS n FROM dead_letter')).toEqual([{ n: 0 }]);
    }
    await openPayable(a, creditor);
    await expect.poll(() => a.getByTestId('payable-payments').locator('li').count()).toBe(2);
    expect(await a.getByTestId('payable-totals').textContent()).not.toContain('300.00');
  });

  it('prints the payment receipt on the receipt printer through the spooler', async () => {
    await b.evaluate(async () => {
      const db = await window.__tovikStorage!.openLocalDb();
      const printer = {
        kind: 'system',
        name: 'Receipt_Q',
        paper: 80,
        autoCut: true,
        drawerOnCash: false,
        autoPrint: false,
      };
      await db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('printer', ?)", [JSON.stringify(printer)]);
    });
    // Newest first: the transfer of 180.
    await b.getByTestId('payable-payments').locator('[data-action="payment-thermal"]').first().click();
    const paper = decodeEscPos(await spooled.nextJob(1));
    expect(paper.images).toHaveLength(1);
    const image = paper.images[0]!;
    await writeFile(path.join(tmpdir(), 'tovik-debt-payment.png'), imageToPng(image));
    expect(image.width).toBe(576);
    expect(paper.events.map((e) => e.kind)).toEqual(expect.arrayContaining(['init', 'raster', 'cut']));
    // Business, title, date, creditor, what for, method, reference, paid, total, owed, signature.
    expect(inkBands(image).length).toBeGreaterThanOrEqual(11);
  });

  it('renders the payment on one A4 page in the interface language', async () => {
    const printed = await capturePrintedPages(b);
    await b.getByTestId('payable-payments').locator('[data-action="payment-a4"]').nth(1).click();
    const html = await printed();
    const sheet = await browser.context.newPage();
    try {
      await sheet.setContent(html);
      expect(await sheet.locator('html').getAttribute('dir')).toBe('rtl');
      const text = (await sheet.locator('body').innerText()).replace(/\u200E/g, '').replace(/\s+/g, ' ');
      // The earlier payment of 120 in cash, leaving what was owed after it.
      expect(text).toContain('إيصال تسديد دين');
      expect(text).toMatch(/الدائن مطاحن الواحة/);
      expect(text).toMatch(/المبلغ المسدد 120\.00 LYD/);
      expect(text).toContain('نقدًا');
      // Nothing runs off the width of the page.
      expect(
        await sheet.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
      ).toBe(true);
      const pdf = await sheet.pdf({ preferCSSPageSize: true });
      expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
      expect(pdf.toString('latin1').match(/\/Type\s*\/Page\b/g)).toHaveLength(1);
    } finally {
      await sheet.close();
    }
  });

  it('prints the page in English once the interface is in English', async () => {
    await b.getByTestId('language').click();
    await expect.poll(() => b.locator('html').getAttribute('lang')).toBe('en');
    const printed = await capturePrintedPages(b);
    await b.getByTestId('payable-payments').locator('[data-action="payment-a4"]').first().click();
    const html = await printed();
    expect(html).toContain('<html dir="ltr" lang="en">');
    const text = html
      .replace(/<[^>]+>/g, ' ')
      .replace(/\u200E/g, '')
      .replace(/\s+/g, ' ');
    expect(text).toMatch(/Amount paid 180\.00 LYD/);
    expect(text).toContain('Bank transfer');
    expect(text).toMatch(/Reference TR-9/);
    await b.getByTestId('language').click();
    await expect.poll(() => b.locator('html').getAttribute('lang')).toBe('ar');
  });

  it('keeps the first of two offline payments the server takes and brings the other device back to its figures', async () => {
    await a.getByTestId('tab-payables').click();
    await a.locator('[data-action="payable-new"]').click();
    const form = a.getByTestId('payable-form');
    await form.locator('[data-field="payable-creditor"]').fill('Power company');
    await form.locator('[data-field="payable-amount"]').fill('50');
    await form.locator('[data-action="payable-save"]').click();
    await form.waitFor({ state: 'detached' });
    const uuid = String(
      (await localSelect(a, "SELECT uuid FROM payables WHERE creditor_name = 'Power company'"))[0]?.uuid,
    );
    await syncNow(a);
    await syncNow(b);

    await engine(a, 'halt');
    await engine(b, 'halt');
    await openPayable(a, 'Power company');
    await pay(a, '30', 'cash', '', '20.00 LYD');
    await openPayable(b, 'Power company');
    await pay(b, '40', 'card', '', '10.00 LYD');
    await engine(a, 'resume');
    await syncNow(a);
    await engine(b, 'resume');
    await syncNow(b);

    expect(await serverPayable(uuid)).toMatchObject({ paid_amount: 30, status: 'partial' });
    // B's 40 is more than the 20 still owed: refused, shown, and B follows the server.
    expect(await localSelect(b, 'SELECT entity FROM dead_letter')).toEqual([{ entity: 'payable_payment' }]);
    await expect
      .poll(async () => localSelect(b, 'SELECT paid_amount, status FROM payables WHERE uuid = ?', [uuid]), {
        timeout: 30_000,
      })
      .toEqual([{ paid_amount: 30, status: 'partial' }]);
    await openPayable(b, 'Power company');
    await expect.poll(async () => (await b.getByTestId('payable-remaining').textContent())?.trim()).toBe('20.00 LYD');
    await expect.poll(() => b.getByTestId('payable-payments').locator('li').count()).toBe(1);
  });
});
