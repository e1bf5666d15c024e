import { describe, expect, it } from 'vitest';
import { openMemoryDb } from '../../storage/testing';
import { cardHash } from './barcodes';
import { resolveScan } from './scan';
import { product } from './testing';

describe('what a scan names', () => {
  it.each([
    [
      'a SKU, times the prefixed count',
      'TEA-1',
      false,
      3,
      { kind: 'product', product: { name: 'Green tea' }, quantity: 3, unit: 'piece' },
    ],
    ['a box barcode', '96191', false, 2, { kind: 'product', product: { name: 'Tea cups' }, quantity: 2, unit: 'box' }],
    [
      'typed text naming one product',
      'green',
      true,
      1,
      { kind: 'product', product: { name: 'Green tea' }, quantity: 1, unit: 'piece' },
    ],
    ['the same text from a scanner', 'green', false, 1, { kind: 'miss' }],
    ['typed text naming two products', 'tea', true, 1, { kind: 'miss' }],
    [
      'a store card',
      '0412-7788-9911',
      false,
      1,
      { kind: 'card', client: { uuid: 'c', name: 'Ahmed' }, card: { uuid: 'k' } },
    ],
    ['a card of no one', '9999-0000', true, 1, { kind: 'miss' }],
  ])('%s', async (_, code, typed, quantity, expected) => {
    const db = await openMemoryDb();
    await product({ name: 'Green tea', sku: 'tea-1' }, db);
    await product({ name: 'Tea cups', sku: 'CUP', box_pieces: 12, box_barcode: '96191' }, db);
    const hash = await cardHash(7, '041277889911');
    await db.execute(
      "INSERT INTO clients (uuid, name, wallet_balance, loyalty_points, wallet_cards, local_updated_at) VALUES ('c', 'Ahmed', 150, 0, ?, 'x')",
      [JSON.stringify([{ uuid: 'k', hash, status: 'active', last4: '9911' }])],
    );
    expect(await resolveScan(db, 7, code, typed, quantity)).toMatchObject(expected);
  });
});
