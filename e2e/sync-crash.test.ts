import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchChromium } from './harness/chromium.mjs';
import { startServeHost, type ServeHost } from './harness/serve-host.mjs';
import { SERVER_BINARY } from './harness/server.mjs';

// The product's promise: a device killed at any moment while it syncs loses
// nothing it queued and gets nothing applied twice, and neither does a server
// killed in the middle of a push. The host is killed with SIGKILL during
// pushes and pulls, restarted on the same data folder, and the page reloaded
// against it, as a restart of the desktop program would do; the server is
// killed with SIGKILL and restarted on the same store. The device reaches the
// server through a loopback relay that sees every push, so resent operations
// and the server's replays can be counted. Besides clients and stock, the user
// works through every kind of record the device sends: till sales in shifts
// with their events (cash and on account), account payments, invoices and
// quotations, payables and their payments, expenses, treasury movements and
// notes. Sizes come from the environment for the longer variant.

// Each round of work: operations this device queues in bulk, records another
// device adds. Sized for CI on two cores; bench/sync/crash-long.sh runs it large.
const OPS = Number(process.env.TOVIK_CRASH_OPS ?? 400);
const RECORDS = Number(process.env.TOVIK_CRASH_RECORDS ?? 1000);
const KILLS = Number(process.env.TOVIK_CRASH_KILLS ?? 12);
const SERVER_KILLS = Number(process.env.TOVIK_CRASH_SERVER_KILLS ?? 30);
const ADJUSTMENTS = Math.floor(OPS / 4);

/** The reference server on one store, which survives SIGKILL and restarts. */
class KillableServer {
  url = '';
  private child: ChildProcess | null = null;
  constructor(private readonly store: string) {}

  async start(): Promise<void> {
    const child = spawn(
      SERVER_BINARY,
      ['--listen', '127.0.0.1:0', '--db', `sqlite:${this.store}`, '--seed', 'demo', '--fast-password-hash'],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    this.child = child;
    this.url = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the server did not start')), 20_000);
      child.once('exit', (code) => reject(new Error(`the server exited with ${code}`)));
      createInterface({ input: child.stdout! }).on('line', (line) => {
        const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]!);
        }
      });
    });
  }

  async kill(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGKILL');
    await gone;
  }
}

/**
 * Forwards the device's requests to the server wherever it runs now; while it
 * is down the connection drops, as a network failure. Counts how often each
 * operation was sent, and how often one came again after the server had
 * already answered it (which the server then replays).
 */
class Relay {
  readonly sent = new Map<string, number>();
  readonly answered = new Set<string>();
  readonly history = new Map<string, string[]>();
  replays = 0;
  /** Pushes still to reach the server whose reply the device then never gets. */
  loseReplies = 0;
  private hold: { held: () => void; release: Promise<void>; released: () => void } | null = null;
  private server: Server | null = null;
  url = '';
  constructor(private readonly upstream: () => string) {}

  async start(): Promise<void> {
    this.server = createServer((req, res) => void this.forward(req, res));
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    const address = this.server.address();
    this.url = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  }

  /**
   * Keeps the reply to the device's next push, which the server has applied,
   * until `release`: resolves once a reply is held, so the device can be
   * killed while it waits for it.
   */
  holdNextReply(): Promise<void> {
    let released = () => {};
    const release = new Promise<void>((resolve) => (released = resolve));
    return new Promise((held) => (this.hold = { held, release, released }));
  }

  /** Drops the held reply, if any, and holds no further ones. */
  release(): void {
    const hold = this.hold;
    this.hold = null;
    hold?.released();
  }

  stop(): Promise<void> {
    return new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }

  private async forward(req: IncomingMessage, res: import('node:http').ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const body = Buffer.concat(chunks);
    const ops: string[] = [];
    const byOp = new Map<string, string>();
    if (req.url?.endsWith('/sync/push') && req.method === 'POST') {
      try {
        for (const op of (
          JSON.parse(body.toString()) as {
            operations: { op_id: string; uuid: string; action: string; base_version: unknown; data?: object }[];
          }
        ).operations) {
          byOp.set(op.op_id, op.uuid);
          const h = this.history.get(op.uuid) ?? [];
          h.push(`sent ${op.op_id} ${op.action} base ${String(op.base_version)} ${JSON.stringify(op.data ?? null)}`);
          this.history.set(op.uuid, h);
          ops.push(op.op_id);
          this.sent.set(op.op_id, (this.sent.get(op.op_id) ?? 0) + 1);
          if (this.answered.has(op.op_id)) this.replays++;
        }
      } catch {
        // Not a push the relay understands: forwarded as it is.
      }
    }
    await this.answer(req, res, body, ops, byOp);
  }

  private async answer(
    req: IncomingMessage,
    res: import('node:http').ServerResponse,
    body: Buffer<ArrayBuffer>,
    ops: string[],
    byOp: Map<string, string>,
  ): Promise<void> {
    const headers: Record<string, string> = {};
    for (const [key, value] of Object.entries(req.headers))
      if (typeof value === 'string' && !['host', 'connection', 'content-length'].includes(key)) headers[key] = value;
    try {
      const reply = await fetch(`${this.upstream()}${req.url}`, {
        method: req.method,
        headers,
        body: ['GET', 'HEAD', 'OPTIONS'].includes(req.method ?? 'GET') ? undefined : body,
      });
      const answer = Buffer.from(await reply.arrayBuffer());
      const hold = this.hold;
      if (byOp.size && reply.ok && hold) {
        for (const op of ops) this.answered.add(op);
        hold.held();
        await hold.release;
        req.socket.destroy();
        return;
      }
      if (byOp.size && reply.ok && this.loseReplies > 0) {
        // The server applied the batch; the device never hears of it and must send it again.
        this.loseReplies--;
        for (const op of ops) this.answered.add(op);
        req.socket.destroy();
        return;
      }
      if (byOp.size) {
        try {
          const parsed = JSON.parse(answer.toString()) as {
            results?: { op_id: string; status: string; reason?: string; record?: { version?: unknown } }[];
          };
          for (const r of parsed.results ?? []) {
            const uuid = byOp.get(r.op_id);
            if (uuid)
              this.history
                .get(uuid)
                ?.push(`answered ${r.op_id} ${r.status} ${r.reason ?? ''} version ${String(r.record?.version)}`);
          }
        } catch {
          for (const uuid of byOp.values()) this.history.get(uuid)?.push(`answered HTTP ${reply.status}`);
        }
      }
      if (reply.ok) for (const op of ops) this.answered.add(op);
      const out: Record<string, string> = {};
      reply.headers.forEach((value, key) => {
        if (!['connection', 'content-length', 'transfer-encoding', 'content-encoding'].includes(key)) out[key] = value;
      });
      res.writeHead(reply.status, out);
      res.end(answer);
    } catch {
      req.socket.destroy();
    }
  }
}

let server: KillableServer;
let relay: Relay;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let dataDir: string;
let host: ServeHost | null = null;
let page: Page;
let token: string;

async function api(pathAndQuery: string, body?: unknown): Promise<Record<string, unknown>> {
  const reply = await fetch(`${server.url}/mobile/v2${pathAndQuery}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${pathAndQuery}: HTTP ${reply.status} ${await reply.text()}`);
  return (await reply.json()) as Record<string, unknown>;
}

/** The server's current records of one entity, by uuid, read from the start. */
async function serverRecords(entity: string): Promise<Map<string, Record<string, unknown>>> {
  const records = new Map<string, Record<string, unknown>>();
  let cursor: string | null = null;
  for (;;) {
    const query = new URLSearchParams({ limit: '1000', entities: entity });
    if (cursor) query.set('cursor', cursor);
    const page = await api(`/sync/pull?${query.toString()}`);
    for (const record of (page.changes as Record<string, Record<string, unknown>[]>)[entity] ?? [])
      records.set(String(record.uuid), record);
    for (const gone of page.deleted as { uuid: string }[]) records.delete(gone.uuid);
    cursor = String(page.cursor);
    if (page.has_more !== true) return records;
  }
}

const select = (sql: string) =>
  page.evaluate(async (sql) => (await window.__tovikStorage!.openLocalDb()).select(sql), sql);
const count = async (sql: string) => Number(((await select(sql))[0] as { n: number }).n);

/** Starts the host on the kept data folder and loads the client into it. */
async function boot(): Promise<void> {
  host = await startServeHost({ dataDir });
  await page.goto(host.url);
}

let serverRoot: string;

beforeAll(async () => {
  serverRoot = await mkdtemp(path.join(tmpdir(), 'tovik-crash-server-'));
  server = new KillableServer(path.join(serverRoot, 'server.db'));
  await server.start();
  relay = new Relay(() => server.url);
  await relay.start();
  browser = await launchChromium();
  dataDir = await mkdtemp(path.join(tmpdir(), 'tovik-crash-'));
  page = await browser.context.newPage();
  const login = await fetch(`${server.url}/mobile/v2/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ email: 'owner@demo.test', password: 'demo-owner-1', device_name: 'seeder' }),
  });
  token = String(((await login.json()) as { token: string }).token);
}, 60_000);

afterAll(async () => {
  await page?.close();
  await host?.stop();
  await browser?.close();
  await relay?.stop();
  await server?.kill();
  for (const dir of [dataDir, serverRoot]) if (dir) await rm(dir, { recursive: true, force: true });
});

/** Another device's work: records the next pulls bring down. */
async function seedServer(records: number, round: number): Promise<void> {
  const stamp = new Date().toISOString();
  for (let start = 0; start < records; start += 1000) {
    const operations = Array.from({ length: Math.min(1000, records - start) }, (_, i) => ({
      op_id: crypto.randomUUID(),
      entity: 'client',
      action: 'upsert',
      uuid: crypto.randomUUID(),
      base_version: null,
      client_updated_at: stamp,
      data: { name: `Seeded ${round}.${start + i}`, phone: `09${start + i}` },
    }));
    await api('/sync/push', { device_id: 'seeder', device_time: stamp, operations });
  }
}

/**
 * This device's own work: new clients and stock adjustments of one product,
 * written as `save` writes them (row and operation together), many to a
 * statement: a save at a time through the host would take most of the test.
 * Their operations belong to nobody yet, as changes made while signed out:
 * the engine gives them to the account signed in, even in the middle of a
 * run, and the user's edits of these records must still go after them.
 * Returns the new clients' uuids.
 */
function queueLocal(ops: number, adjustments: number, productUuid: string): Promise<string[]> {
  return page.evaluate(
    async ({ ops, adjustments, productUuid }) => {
      const db = await window.__tovikStorage!.openLocalDb();
      const now = new Date().toISOString();
      const clients = Array.from({ length: ops - adjustments }, (_, i) => ({
        uuid: crypto.randomUUID(),
        name: `Queued ${i}`,
      }));
      const holes = (n: number, width: number) =>
        Array.from({ length: n }, () => `(${Array(width).fill('?').join(', ')})`).join(', ');
      await db.transaction(async (db) => {
        for (let i = 0; i < clients.length; i += 100) {
          const part = clients.slice(i, i + 100);
          await db.execute(
            `INSERT INTO clients (uuid, name, dirty, deleted, local_updated_at) VALUES ${holes(part.length, 5)}`,
            part.flatMap((c) => [c.uuid, c.name, 1, 0, now]) as never[],
          );
          await db.execute(
            `INSERT INTO outbox (op_id, entity, action, uuid, client_updated_at, data_json) VALUES ${holes(part.length, 6)}`,
            part.flatMap((c) => [
              crypto.randomUUID(),
              'client',
              'upsert',
              c.uuid,
              now,
              JSON.stringify({ name: c.name }),
            ]) as never[],
          );
        }
        for (let i = 0; i < adjustments; i += 100) {
          const part = Array.from({ length: Math.min(100, adjustments - i) }, () => crypto.randomUUID());
          const data = { product_uuid: productUuid, delta: 1, reason: 'restock' };
          await db.execute(
            `INSERT INTO stock_adjustments (uuid, product_uuid, delta, reason, dirty, deleted, local_updated_at) VALUES ${holes(part.length, 7)}`,
            part.flatMap((uuid) => [uuid, productUuid, 1, 'restock', 1, 0, now]) as never[],
          );
          await db.execute(
            `INSERT INTO outbox (op_id, entity, action, uuid, client_updated_at, data_json) VALUES ${holes(part.length, 6)}`,
            part.flatMap((uuid) => [
              crypto.randomUUID(),
              'stock_adjustment',
              'upsert',
              uuid,
              now,
              JSON.stringify(data),
            ]) as never[],
          );
        }
      });
      return clients.map((c) => c.uuid);
    },
    { ops, adjustments, productUuid },
  );
}

type Expected = Map<string, { name?: string; phone?: string; email?: string } | null>;
type Work = {
  created: { uuid: string; name: string }[];
  edited: { uuid: string; phone: string; email?: string }[];
  removed: string[];
  sold: number;
  adjusted: number;
  /** Product pieces taken by invoices. */
  invoiced: number;
  /** The till's open shift after this work, or ''. */
  shift: string;
};

/**
 * Work a user does while the engine syncs, through `save` and `remove`: new
 * clients (some edited again at once: a merge, some removed at once), edits
 * of synced and of recently queued clients (a second edit of some), deletions
 * of synced clients, till sales holding stock and stock adjustments.
 */
function userWork(
  productUuid: string,
  clientUuid: string,
  round: number,
  openShift: string,
  closeShift: boolean,
): Promise<Work> {
  return page.evaluate(
    async ({ productUuid, clientUuid, round, openShift, closeShift }) => {
      type Db = Awaited<ReturnType<NonNullable<typeof window.__tovikStorage>['openLocalDb']>>;
      type Engine = {
        save(
          entity: string,
          data: Record<string, unknown>,
          within?: (uuid: string, db: Db) => Promise<void>,
        ): Promise<string>;
        remove(entity: string, uuid: string): Promise<void>;
        nextOfflineReference(prefix?: string): Promise<string>;
      };
      const engine = window.__tovikSync!.engine() as Engine;
      const db = await window.__tovikStorage!.openLocalDb();
      const work: Work = { created: [], edited: [], removed: [], sold: 0, adjusted: 0, invoiced: 0, shift: openShift };
      const now = () => new Date().toISOString();
      // The till's drawer: closed now and then, the next one opened at once.
      if (closeShift && work.shift) {
        await engine.save('pos_shift', { uuid: work.shift, closed_at: now(), counted_cash: 50 + round });
        work.shift = '';
      }
      if (!work.shift)
        work.shift = await engine.save('pos_shift', {
          opened_at: now(),
          opening_cash: 50,
          closed_at: null,
          counted_cash: null,
          notes: null,
        });
      await engine.save('pos_event', {
        type: 'drawer_open',
        occurred_at: now(),
        shift_uuid: work.shift,
        quantity: 0,
        amount: 0,
      });
      const pick = async (sql: string) => (await db.select<{ uuid: string }>(sql)).map((r) => r.uuid);
      const synced = await pick(
        'SELECT uuid FROM clients WHERE deleted = 0 AND version IS NOT NULL ORDER BY random() LIMIT 12',
      );
      // Records whose upsert still waits; not those removed since (a screen never edits a removed record).
      const queued = await pick(
        'SELECT DISTINCT o.uuid FROM outbox o JOIN clients c ON c.uuid = o.uuid AND c.deleted = 0 ' +
          "WHERE o.entity = 'client' AND o.action = 'upsert' ORDER BY random() LIMIT 6",
      );
      for (let i = 0; i < 10; i++) {
        const name = `Made ${round}.${i}`;
        const uuid = await engine.save('client', { name, phone: '0' });
        work.created.push({ uuid, name });
        if (i % 3 === 0) {
          await engine.save('client', { uuid, phone: `merged ${round}.${i}` });
          work.edited.push({ uuid, phone: `merged ${round}.${i}` });
        }
        if (i === 9) {
          await engine.remove('client', uuid);
          work.removed.push(uuid);
        }
      }
      for (const [i, uuid] of [...synced.slice(0, 8), ...queued].entries()) {
        const edit = { uuid, phone: `edit ${round}.${i}`, ...(i % 2 ? { email: `e${round}.${i}@x.test` } : {}) };
        await engine.save('client', { uuid, phone: edit.phone });
        if (edit.email) await engine.save('client', { uuid, email: edit.email });
        work.edited.push(edit);
      }
      for (const uuid of synced.slice(8)) {
        await engine.remove('client', uuid);
        work.removed.push(uuid);
      }
      // Cash sales of a walk-in customer and one on the account of a known one, which a payment then settles.
      for (let i = 0; i < 3; i++) {
        const items = [{ name: 'Counted', product_uuid: productUuid, quantity: 1, unit_price: 1 }];
        await engine.save(
          'pos_sale',
          {
            client_uuid: i === 2 ? clientUuid : '',
            shift_uuid: work.shift,
            offline_reference: await engine.nextOfflineReference('POS'),
            items_json: JSON.stringify(items),
            taxes_json: '[]',
            invoice_date: new Date().toISOString().slice(0, 10),
            due_date: new Date().toISOString().slice(0, 10),
            pos_method: i === 2 ? 'credit' : 'cash',
            subtotal: 1,
            total: 1,
          },
          (uuid, db) =>
            db.execute('INSERT INTO stock_holds (sale_uuid, product_uuid, quantity) VALUES (?, ?, 1)', [
              uuid,
              productUuid,
            ]),
        );
        work.sold++;
      }
      for (let i = 0; i < 3; i++) {
        await engine.save('stock_adjustment', { product_uuid: productUuid, delta: 2, reason: 'restock' }, (_, db) =>
          db.execute('UPDATE products SET stock = stock + 2 WHERE uuid = ?', [productUuid]),
        );
        work.adjusted += 2;
      }
      // The back office's records, the server numbering the documents.
      const today = new Date().toISOString().slice(0, 10);
      const line = JSON.stringify([{ name: 'Counted', product_uuid: productUuid, quantity: 2, unit_price: 1.25 }]);
      const document = {
        client_uuid: clientUuid,
        items_json: line,
        taxes_json: '[]',
        discount_amount: 0,
        discount_type: 'fixed',
        subtotal: 2.5,
        tax: 0,
        total: 2.5,
      };
      await engine.save(
        'invoice',
        {
          ...document,
          offline_reference: await engine.nextOfflineReference(),
          status: 'pending_review',
          invoice_date: today,
          due_date: today,
        },
        (_, db) => db.execute('UPDATE products SET stock = stock - 2 WHERE uuid = ?', [productUuid]),
      );
      work.invoiced += 2;
      await engine.save('client_payment', {
        client_uuid: clientUuid,
        amount: 1,
        method: 'cash',
        paid_at: now(),
        shift_uuid: work.shift,
      });
      const payable = await engine.save('payable', {
        creditor_name: `Supplier ${round}`,
        description: `Bill of round ${round}`,
        total_amount: 20,
        paid_amount: 0,
        due_date: today,
        status: 'unpaid',
        payments_json: '[]',
      });
      await engine.save('payable_payment', { payable_uuid: payable, amount: 7.5, method: 'cash', paid_at: now() });
      await engine.save('quotation', {
        ...document,
        status: 'pending',
        quotation_date: today,
        valid_until: today,
        tax_rate: 0,
      });
      const note = await engine.save('note', {
        title: `Round ${round}`,
        body: `Written in round ${round}`,
        created_at: new Date().toISOString(),
      });
      if (round % 2) await engine.save('note', { uuid: note, body: `Edited in round ${round}` });
      await engine.save('treasury_movement', {
        kind: 'deposit',
        amount: 10 + round / 4,
        occurred_on: today,
        description: `Round ${round}`,
        created_at: new Date().toISOString(),
      });
      await engine.save('expense', {
        title: `Round ${round}`,
        category: 'other',
        amount: 3.35,
        expense_date: today,
        payment_method: 'cash',
        created_at: new Date().toISOString(),
      });
      return work;
    },
    { productUuid, clientUuid, round, openShift, closeShift },
  );
}

function expectWork(expected: Expected, work: Work): void {
  for (const c of work.created) expected.set(c.uuid, { name: c.name, phone: '0' });
  for (const e of work.edited) {
    const now = expected.get(e.uuid);
    if (now === null) continue;
    expected.set(e.uuid, { ...now, phone: e.phone, ...(e.email ? { email: e.email } : {}) });
  }
  for (const uuid of work.removed) expected.set(uuid, null);
}

/** Scalar fields of a server record that the local row must hold alike. */
function differences(local: Record<string, unknown> | undefined, record: Record<string, unknown>): string[] {
  if (!local) return ['missing'];
  const out: string[] = [];
  const same = (a: unknown, b: unknown) =>
    (a ?? null) === (b ?? null) || (typeof b === 'boolean' && a === (b ? 1 : 0)) || Number(a) === b;
  for (const [key, value] of Object.entries(record)) {
    if (key === 'id' || !(key in local) || (value !== null && typeof value === 'object')) continue;
    if (!same(local[key], key === 'version' ? String(value) : value))
      out.push(`${key}: ${String(local[key])} != ${String(value)}`);
  }
  if (local.server_id !== record.id) out.push('server_id');
  if (local.dirty !== 0 || local.deleted !== 0) out.push('dirty');
  return out;
}

it(
  `loses nothing and applies nothing twice across ${KILLS} host and ${SERVER_KILLS} server kills`,
  async () => {
    const demoClients = (await serverRecords('client')).size;
    const demoInvoices = new Set((await serverRecords('invoice')).keys());
    const stamp = new Date().toISOString();
    const productUuid = crypto.randomUUID();
    await api('/sync/push', {
      device_id: 'seeder',
      device_time: stamp,
      operations: [
        {
          op_id: crypto.randomUUID(),
          entity: 'product',
          action: 'upsert',
          uuid: productUuid,
          base_version: null,
          client_updated_at: stamp,
          data: { name: 'Counted', price: 1, stock: 1000, type: 'product' },
        },
      ],
    });
    const clientUuid = crypto.randomUUID();
    await api('/sync/push', {
      device_id: 'seeder',
      device_time: stamp,
      operations: [
        {
          op_id: crypto.randomUUID(),
          entity: 'client',
          action: 'upsert',
          uuid: clientUuid,
          base_version: null,
          client_updated_at: stamp,
          data: { name: 'Invoiced' },
        },
      ],
    });
    // The first pushes after sign-in reach the server but not their answers: some operations are certain to be replayed.
    relay.loseReplies = 2;
    let invoices = 0;
    let sales = 0;
    let shift = '';
    let killsInPush = 0;
    let killsInSaves = 0;
    let seeded = 0;
    let rounds = 0;
    let stock = 1000;
    const bulk: string[] = [];
    const expected: Expected = new Map();
    const addWork = async () => {
      await seedServer(RECORDS, rounds);
      seeded += RECORDS;
      bulk.push(...(await queueLocal(OPS, ADJUSTMENTS, productUuid)));
      stock += ADJUSTMENTS;
      rounds++;
    };
    const outboxSize = () => count('SELECT COUNT(*) AS n FROM outbox');

    // The device queues its first work while signed out (the engine waits), then signs in.
    await boot();
    await page.getByTestId('login').waitFor();
    await addWork();
    expect(await outboxSize()).toBe(OPS);
    await page.getByTestId('server').fill(relay.url);
    await page.getByTestId('email').fill('owner@demo.test');
    await page.getByTestId('password').fill('demo-owner-1');
    await page.getByTestId('login').click();
    await page.getByTestId('top-bar').waitFor();

    // Kill the host or the server at random moments while the device pushes and
    // pulls; each restarts at once. Every round the user works through save and
    // remove while sync runs; bulk work is added whenever the last is done, so
    // every kill finds work under way.
    const kills = [...Array<'host'>(KILLS).fill('host'), ...Array<'server'>(SERVER_KILLS).fill('server')].sort(
      () => Math.random() - 0.5,
    );
    for (const [round, target] of kills.entries()) {
      if ((await outboxSize()) < 50) await addWork();
      const work = await userWork(productUuid, clientUuid, round, shift, round % 5 === 4);
      shift = work.shift;
      expectWork(expected, work);
      stock += work.adjusted - work.sold - work.invoiced;
      sales += work.sold;
      invoices++;
      await page.waitForTimeout(Math.random() * 800);
      if (target === 'server') {
        await server.kill();
        await page.waitForTimeout(Math.random() * 300);
        await server.start();
      } else {
        if (round % 2) {
          // A kill inside a burst of saves: each one is kept whole (row and operation) or not at all.
          void page
            .evaluate(async (round) => {
              const engine = window.__tovikSync!.engine() as {
                save(entity: string, data: Record<string, unknown>): Promise<string>;
              };
              for (let i = 0; i < 200; i++)
                await engine.save('note', {
                  title: `Burst ${round}.${i}`,
                  body: 'cut short',
                  created_at: new Date().toISOString(),
                });
            }, round)
            .catch(() => {});
          await page.waitForTimeout(50 + Math.random() * 300);
          killsInSaves++;
        } else {
          // A kill inside a push, the server having applied what the device never hears back.
          const holding = relay.holdNextReply().then(() => true);
          // A run that starts now pushes first, whatever backoff or pull the engine was in.
          await page.evaluate(() => {
            const engine = window.__tovikSync!.engine() as { sync(force: boolean): Promise<void> };
            void engine.sync(true).then(() => engine.sync(true));
          });
          const held = await Promise.race([holding, page.waitForTimeout(8000).then(() => false)]);
          if (held) killsInPush++;
        }
        await host!.crash();
        relay.release();
        await boot();
        await page.getByTestId('top-bar').waitFor();
      }
    }

    // Then let it finish: done once a run that began after all the work
    // (push, then pull to the end) has succeeded and left nothing queued. A run
    // that returned early (no account yet, halted) writes no sync time.
    for (let round = 0; round < 60; round++) {
      const began = await page.evaluate(async () => {
        const engine = window.__tovikSync!.engine() as { sync(force: boolean): Promise<void> };
        await engine.sync(true); // the run under way, which may predate the last work
        const began = new Date().toISOString();
        await engine.sync(true);
        return began;
      });
      const lastError = await page.evaluate(
        () => (window.__tovikSync!.engine() as { lastError: string | null }).lastError,
      );
      const [synced] = (await select("SELECT value FROM meta WHERE key = 'last_sync_at'")) as { value: string }[];
      if (lastError === null && (synced?.value ?? '') >= began && (await outboxSize()) === 0) break;
      await page.waitForTimeout(500);
    }

    const resent = [...relay.sent.values()].filter((n) => n > 1).length;
    console.log(
      `${KILLS} host kills, ${SERVER_KILLS} server kills over ${rounds} bulk rounds: ${seeded} records pulled, ` +
        `${relay.sent.size} operations pushed, ${resent} sent more than once, ${relay.replays} replayed by the server; ` +
        `${killsInPush} host kills inside a push, ${killsInSaves} inside a burst of saves`,
    );
    // A refused change says most through what went over the wire for its record.
    for (const letter of (await select('SELECT uuid, reason, detail_json FROM dead_letter')) as { uuid: string }[])
      console.log(`refused: ${JSON.stringify(letter)}\n  ${(relay.history.get(letter.uuid) ?? []).join('\n  ')}`);
    expect(await outboxSize()).toBe(0);
    expect(await select('SELECT reason, detail_json FROM dead_letter')).toEqual([]);
    // Replay was tested: operations went more than once and the server answered them from what it had applied.
    expect(resent).toBeGreaterThan(0);
    expect(relay.replays).toBeGreaterThan(0);

    const clients = await serverRecords('client');
    expect(bulk.filter((uuid) => expected.get(uuid) !== null && !clients.has(uuid))).toEqual([]);
    // What the user did is what the server holds: no edit lost, no deletion undone.
    const mismatched = [...expected].filter(([uuid, want]) => {
      const got = clients.get(uuid);
      if (want === null) return got !== undefined;
      return (
        !got ||
        (want.name !== undefined && got.name !== want.name) ||
        got.phone !== want.phone ||
        (want.email !== undefined && got.email !== want.email)
      );
    });
    expect(mismatched).toEqual([]);
    const products = await serverRecords('product');
    // Each adjustment and sale moves the stock once: a second application would show here.
    expect(products.get(productUuid)?.stock).toBe(stock);

    // The local tables hold exactly the server's records, field by field, read in
    // pages: a long run leaves millions of rows, more than one bridge reply carries.
    const documents = await serverRecords('invoice');
    const numbers = [...documents.values()].map((r) => String(r.invoice_number ?? ''));
    // Every sale and invoice once, each with its own server number.
    const made = [...documents.values()].filter((r) => !demoInvoices.has(String(r.uuid)));
    expect([made.filter((r) => r.pos_method).length, made.length]).toEqual([sales, sales + invoices]);
    expect(new Set(numbers).size).toBe(numbers.length);
    expect(numbers.filter((n) => !n)).toEqual([]);
    const shared = [
      ['clients', clients],
      ['products', products],
      ['invoices', documents],
      ['quotations', await serverRecords('quotation')],
      ['notes', await serverRecords('note')],
      ['treasury_movements', await serverRecords('treasury_movement')],
      ['expenses', await serverRecords('expense')],
      ['shifts', await serverRecords('pos_shift')],
      ['settlements', await serverRecords('client_payment')],
      ['payables', await serverRecords('payable')],
    ] as const;
    expect(shared.map(([table, records]) => [table, records.size > 0])).toEqual(shared.map(([table]) => [table, true]));
    for (const [table, records] of shared) {
      const seen = new Set<string>();
      const extra: string[] = [];
      const wrong: (readonly [string, string[]])[] = [];
      for (let after = ''; ;) {
        const rows = (await page.evaluate(
          async ({ table, after }) =>
            (await window.__tovikStorage!.openLocalDb()).select(
              `SELECT * FROM ${table} WHERE uuid > ? ORDER BY uuid LIMIT 5000`,
              [after],
            ),
          { table, after },
        )) as Record<string, unknown>[];
        if (!rows.length) break;
        for (const row of rows) {
          const uuid = String(row.uuid);
          seen.add(uuid);
          const record = records.get(uuid);
          if (!record) extra.push(uuid);
          else if (wrong.length < 20) {
            const d = differences(row, record);
            if (d.length) wrong.push([uuid, d]);
          }
        }
        after = String(rows.at(-1)!.uuid);
      }
      const missing = [...records.values()].filter((record) => !seen.has(String(record.uuid)));
      if (missing.length) {
        // Which changes never came down, against where the device's cursor stands.
        const versions = missing.map((record) => Number(record.version)).sort((a, b) => a - b);
        const [cursor] = (await select("SELECT value FROM meta WHERE key = 'pull_cursor'")) as { value: string }[];
        console.log(
          `${table}: ${missing.length} missing, versions ${versions[0]}..${versions.at(-1)}, ` +
            `cursor ${cursor ? Buffer.from(cursor.value, 'base64url').toString() : 'none'}, ` +
            `e.g. ${JSON.stringify(missing.slice(0, 3).map((r) => r.name))}`,
        );
      }
      expect(missing.length).toBe(0);
      expect(extra.slice(0, 20)).toEqual([]);
      expect(wrong).toEqual([]);
    }
    expect(await select('SELECT * FROM stock_holds')).toEqual([]);
    expect(demoClients).toBeGreaterThan(0);
  },
  Math.max(900_000, (KILLS + SERVER_KILLS) * (20_000 + RECORDS / 2)),
);

declare global {
  interface Window {
    __tovikSync?: { engine: () => unknown; [key: string]: unknown };
  }
}
