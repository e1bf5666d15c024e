// A year of a busy shop (300 till sales a day with 3-8 lines, 20,000
// products, 2,000 customers, 3,000 expenses, 2,000 notes) in the host's
// encrypted database, then the time to read Home, the operations board, a
// board refresh after a sync brought new sales, and a three-word notes search.
// The host is driven in serve mode over loopback. Prints figures only.
import http from 'node:http';
import { it } from 'vitest';
import { listNotes } from '../../client/backoffice/notes/notes-engine';
import { loadBoard, loadHome } from '../../client/backoffice/overview/overview-data';
import type { Row } from '../../client/bridge/commands';
import type { StorageBackend } from '../../client/storage/backend';
import { connectLocalDb } from '../../client/storage/local-db';
import { createSchema, migrate } from '../../client/storage';
import { ipc } from '../../e2e/harness/http.mjs';
import { startServeHost, type ServeHost } from '../../e2e/harness/serve-host.mjs';

const DAYS = 365;
const PER_DAY = 300;
const CURRENCIES = [
  { code: 'LYD', symbol: 'LD', rate: 1, base: true },
  { code: 'USD', symbol: '$', rate: 4.8 },
];
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function hostBackend(host: ServeHost): StorageBackend {
  const call = async (cmd: 'db_execute' | 'db_select', sql: string, params: unknown[]) => {
    const reply = await ipc(host.origin, host.token, cmd, { sql, params }, agent);
    const body: unknown = JSON.parse(reply.body);
    if (reply.status !== 200) throw new Error(String(body));
    return body;
  };
  return {
    async run(sql, params) {
      await call('db_execute', sql, params);
    },
    query: async (sql, params) => (await call('db_select', sql, params)) as Row[],
  };
}

const numbers = (n: number) => `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ${n - 1}) `;

function median(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!;
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms`;
}

async function times(runs: number, work: () => Promise<unknown>): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await work();
    out.push(performance.now() - start);
  }
  return out;
}

it('prints the figures', async () => {
  const host = await startServeHost();
  try {
    if ((await ipc(host.origin, host.token, 'db_open', {}, agent)).status !== 200) throw new Error('db_open failed');
    const db = connectLocalDb(hostBackend(host));
    await createSchema(db);
    await migrate(db);

    const seedStart = performance.now();
    await db.execute(
      `${numbers(20_000)}INSERT INTO products (uuid, name, sku, price, stock, stock_alert, type, is_active, local_updated_at) ` +
        "SELECT 'p-' || n, 'Product ' || n, 'SKU' || n, 1 + n % 50, n % 400, CASE WHEN n % 5 = 0 THEN 10 END, 'product', 1, " +
        "'2026-01-01T00:00:00Z' FROM c",
    );
    await db.execute(
      `${numbers(2_000)}INSERT INTO clients (uuid, name, local_updated_at) SELECT 'c-' || n, 'Customer ' || n, 'x' FROM c`,
    );
    // Six baskets of 3 to 8 lines, taken in turn by the sales.
    await db.execute('CREATE TEMP TABLE IF NOT EXISTS bench_baskets (k INTEGER PRIMARY KEY, items TEXT)');
    for (let k = 0; k < 6; k++) {
      const lines = Array.from({ length: 3 + k }, (_, i) => {
        const p = (k * 997 + i * 131) % 20_000;
        return { product_uuid: `p-${p}`, name: `Product ${p}`, quantity: 1 + (i % 3), unit_price: 1 + (p % 50), total_price: (1 + (i % 3)) * (1 + (p % 50)) };
      });
      await db.execute('INSERT OR REPLACE INTO bench_baskets (k, items) VALUES (?, ?)', [k, JSON.stringify(lines)]);
    }
    await db.execute(
      `${numbers(DAYS * PER_DAY)}INSERT INTO invoices (uuid, invoice_number, client_uuid, status, currency_code, invoice_date, ` +
        'due_date, items_json, total, paid_amount, pos_method, local_updated_at) ' +
        "SELECT 'i-' || n, 'POS-' || n, '', 'paid', 'LYD', date('now', 'localtime', '-' || (n / " + PER_DAY + ") || ' days'), " +
        "date('now', 'localtime'), (SELECT items FROM bench_baskets WHERE k = n % 6), 5 + n % 97 + 0.25, 5 + n % 97 + 0.25, " +
        "CASE n % 3 WHEN 0 THEN 'card' ELSE 'cash' END, date('now', '-' || (n / " + PER_DAY + ") || ' days') || 'T10:00:00.000Z' FROM c",
    );
    await db.execute(
      `${numbers(3_000)}INSERT INTO invoices (uuid, invoice_number, client_uuid, status, currency_code, invoice_date, due_date, ` +
        "items_json, total, paid_amount, dirty, local_updated_at) SELECT 'o-' || n, CASE WHEN n % 10 THEN 'INV-' || n END, " +
        "'c-' || (n % 2000), CASE n % 4 WHEN 0 THEN 'approved' WHEN 1 THEN 'partially_paid' WHEN 2 THEN 'paid' ELSE 'draft' END, " +
        "CASE WHEN n % 7 = 0 THEN 'USD' ELSE 'LYD' END, date('now', 'localtime', '-' || (n % 120) || ' days'), date('now'), '[]', " +
        "100 + n % 900, CASE n % 4 WHEN 1 THEN 50 WHEN 2 THEN 100 + n % 900 ELSE 0 END, n % 10 = 0, " +
        "date('now', '-' || (n % 120) || ' days') || 'T12:00:00.000Z' FROM c",
    );
    await db.execute(
      `${numbers(3_000)}INSERT INTO expenses (uuid, title, category, amount, currency_code, expense_date, local_updated_at) ` +
        "SELECT 'e-' || n, 'Expense ' || n, 'misc', 10 + n % 300, 'LYD', date('now', 'localtime', '-' || (n % 365) || ' days'), 'x' FROM c",
    );
    const WORDS = ['supplier', 'rice', 'أرز', 'sugar', 'delivery', 'invoice', 'call', 'tomorrow', 'bank', 'shelf', 'milk', 'oil'];
    await db.execute(
      `${numbers(2_000)}INSERT INTO notes (uuid, title, body, note_date, category, priority, is_pinned, created_at, local_updated_at) ` +
        "SELECT 'n-' || n, 'Note ' || n, " +
        WORDS.map((_, i) => `CASE WHEN (n + ${i}) % ${3 + i} = 0 THEN '${WORDS[i]} ' ELSE '' END`).join(' || ') +
        " || 'reminder number ' || n || ' about the shop and the week ahead', date('now', '-' || (n % 365) || ' days'), 'general', " +
        "'normal', n % 50 = 0, date('now') || 'T08:00:00.000Z', date('now') || 'T08:00:00.000Z' FROM c",
    );
    const seeded = ((performance.now() - seedStart) / 1000).toFixed(1);
    const [counts] = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM invoices');
    console.log(`seeded ${counts!.n} invoices, 20,000 products, 2,000 customers, 3,000 expenses, 2,000 notes in ${seeded} s`);

    const plan = await db.select<{ detail: string }>(
      "EXPLAIN QUERY PLAN SELECT COUNT(*) FROM invoices i WHERE i.deleted = 0 AND substr(COALESCE(i.invoice_date, i.local_updated_at), 1, 10) >= '2026-01-01'",
    );
    console.log(`indexes: board day sums use ${plan.map((p) => p.detail).join('; ')}`);

    const now = () => new Date();
    console.log(`home open: ${median(await times(15, () => loadHome(db, now(), CURRENCIES)))}`);
    console.log(`board open: ${median(await times(15, () => loadBoard(db, now(), CURRENCIES)))}`);
    // A sync run lands 50 sales of today, then the board reads again.
    const refreshOnly: number[] = [];
    for (let i = 0; i < 10; i++) {
      await db.execute(
        `${numbers(50)}INSERT INTO invoices (uuid, invoice_number, client_uuid, status, currency_code, invoice_date, due_date, ` +
          "items_json, total, paid_amount, pos_method, local_updated_at) SELECT 'q-" + i + "-' || n, 'POS-Q' || n, '', 'paid', " +
          "'LYD', date('now', 'localtime'), date('now'), '[]', 10, 10, 'cash', strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM c",
      );
      refreshOnly.push((await times(1, () => loadBoard(db, now(), CURRENCIES)))[0]!);
    }
    console.log(`board refresh after a sync brought 50 sales: ${median(refreshOnly)}`);
    const first = await times(1, () => listNotes(db, 'supplier rice sugar', null));
    console.log(`notes first search (folds 2,000 notes once): ${first[0]!.toFixed(1)} ms`);
    const found = (await listNotes(db, 'supplier ارز sugar', null)).length;
    console.log(`notes search of three words (${found} found): ${median(await times(20, () => listNotes(db, 'supplier ارز sugar', null)))}`);
    console.log(`notes list, no search: ${median(await times(20, () => listNotes(db, '', null)))}`);
  } finally {
    agent.destroy();
    await host.stop();
  }
});
