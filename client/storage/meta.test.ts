import { describe, expect, it } from 'vitest';
import { deleteMeta, META, readMeta, readMetas, writeMeta, writeMetas } from './meta';
import { openMemoryDb } from './testing';

describe('meta helpers on the database they are given', () => {
  it('write, read several with the missing ones as null, overwrite and delete', async () => {
    const db = await openMemoryDb();
    await writeMetas(db, { [META.posVatRate]: '15', [META.posVatOn]: '1' });
    await writeMeta(db, META.posVatOn, '0');
    expect(await readMetas(db, [META.posVatRate, META.posVatOn, META.posTerminalId])).toEqual({
      pos_vat_rate: '15',
      pos_vat_on: '0',
      pos_terminal_id: null,
    });
    await deleteMeta(db, META.posVatRate);
    expect(await readMeta(db, META.posVatRate)).toBeNull();
    await writeMetas(db, {});
    expect(await readMetas(db, [])).toEqual({});
  });
});
