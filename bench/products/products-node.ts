// The catalogue at a supermarket's size over sql.js in Node: a 100,000-row
// CSV import (rows per second and the longest stretch without yielding),
// the export of those products, and the list search while typing.
// Prints figures only.
import { it } from 'vitest';
import { entities } from '../../client/app/features';
import { listProducts, refreshSearchFold } from '../../client/backoffice/products/catalog';
import { exportProductsCsv, importProducts } from '../../client/backoffice/products/csv-io';
import { openMemoryDb } from '../../client/storage/testing';
import { unreachableSyncEngine } from '../../client/sync/testing';

const ROWS = Number(process.env.TOVIK_BENCH_PRODUCTS ?? 100_000);
const WORDS = ['حليب', 'خبز', 'أرز', 'شاي', 'سكر', 'زيت', 'تمر', 'ماء', 'Juice', 'Soap'];

function percentiles(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
  return `p50 ${at(50).toFixed(2)} ms, p95 ${at(95).toFixed(2)} ms`;
}

it('prints the figures', async () => {
  const db = await openMemoryDb();
  const sync = unreachableSyncEngine(db, entities, '0190a1b2-c3d4-7e5f-8a9b-00000000be01');
  const lines = ['name,sku,price,cost_price,stock,stock_alert'];
  for (let i = 0; i < ROWS; i++) lines.push(`${WORDS[i % WORDS.length]} ${i},SKU-${i},${(i % 500) / 4},${(i % 300) / 5},${i % 40},5`);
  const csv = `\uFEFF${lines.join('\r\n')}`;

  // The longest stretch the event loop went without running a timer: what the window would feel.
  let longest = 0;
  let last = performance.now();
  const watch = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 5);
  const start = performance.now();
  const result = await importProducts(db, sync, csv);
  const importMs = performance.now() - start;
  clearInterval(watch);
  console.log(
    `import ${ROWS} rows: ${(importMs / 1000).toFixed(2)} s, ${Math.round(ROWS / (importMs / 1000))} rows/s, ` +
      `longest block ${longest.toFixed(0)} ms (${result.created} new, ${result.updated} updated, ${result.skipped} skipped)`,
  );

  let t = performance.now();
  const filled = await refreshSearchFold(db);
  console.log(`fold ${filled} products after the import: ${(performance.now() - t).toFixed(0)} ms`);

  t = performance.now();
  const text = await exportProductsCsv(db);
  console.log(`export ${ROWS} products: ${(performance.now() - t).toFixed(0)} ms, ${(text.length / 1e6).toFixed(1)} M characters`);

  const samples: number[] = [];
  for (const word of WORDS)
    for (let n = 1; n <= 4; n++) {
      const typed = `${word} ${String(n * 7)}`.slice(0, word.length + n);
      const s = performance.now();
      await listProducts(db, typed);
      samples.push(performance.now() - s);
    }
  for (const rare of ['SKU-99999', 'nothing-like-this', 'احمد'])
    for (let i = 0; i < 5; i++) {
      const s = performance.now();
      await listProducts(db, rare);
      samples.push(performance.now() - s);
    }
  console.log(`search at ${ROWS} products (${samples.length} searches, common and rare): ${percentiles(samples)}`);
});
