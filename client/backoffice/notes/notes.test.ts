import { beforeEach, describe, expect, it } from 'vitest';
import { entities } from '../../app/features';
import type { LocalDb } from '../../storage';
import { openMemoryDb } from '../../storage/testing';
import type { SyncEngine } from '../../sync';
import { unreachableSyncEngine } from '../../sync/testing';
import { highlight, listNotes, newNoteForm, noteForm, saveNote, searchWords, type NoteForm } from './notes-engine';

const TODAY = '2026-12-10';
const NOW = new Date('2026-12-10T10:00:00.000Z');
let db: LocalDb;
let sync: SyncEngine;

beforeEach(async () => {
  db = await openMemoryDb();
  sync = unreachableSyncEngine(db, entities, '0190a1b2-c3d4-7e5f-8a9b-00000000abcd');
});

const form = (fields: Partial<NoteForm>): NoteForm => ({ ...newNoteForm(null, TODAY), ...fields });
const save = (fields: Partial<NoteForm>) => saveNote(sync, form(fields), TODAY, NOW);
const bodies = async (search = '', day: string | null = null) => (await listNotes(db, search, day)).map((n) => n.body);

describe('notes', () => {
  it('saves trimmed records through the outbox and ignores an empty body', async () => {
    expect(await save({ body: '   \n ' })).toBeNull();
    const uuid = await save({ title: '  ', body: '  Call the supplier  ', note_time: '09:30', pinned: true });
    const [op] = await db.select<{ entity: string; data_json: string }>('SELECT entity, data_json FROM outbox');
    expect(op!.entity).toBe('note');
    const sent = JSON.parse(op!.data_json) as Record<string, unknown>;
    expect(sent).toMatchObject({
      title: null,
      body: 'Call the supplier',
      note_date: TODAY,
      note_time: '09:30',
      is_pinned: 1,
    });
    expect(sent).not.toHaveProperty('search_fold');
    const [row] = await listNotes(db, '', null);
    expect(noteForm(row!)).toMatchObject({
      uuid,
      title: '',
      body: 'Call the supplier',
      pinned: true,
      category: 'general',
    });
    expect(row!.dirty).toBe(1);
  });

  it('lists pinned first, newest day first, notes without a time before timed ones; filters a day', async () => {
    await save({ body: 'today 10:00', note_time: '10:00' });
    await save({ body: 'today, no time' });
    await save({ body: 'today 08:15', note_time: '08:15' });
    await save({ body: 'pinned last year', note_date: '2025-01-01', pinned: true });
    await save({ body: 'yesterday', note_date: '2026-12-09' });
    expect(await bodies()).toEqual(['pinned last year', 'today, no time', 'today 08:15', 'today 10:00', 'yesterday']);
    expect(await bodies('', '2026-12-09')).toEqual(['yesterday']);
    expect(newNoteForm('2026-12-09', TODAY).note_date).toBe('2026-12-09');
  });

  it.each([
    ['two words apart by spaces must both occur', 'milk    bread', ['milk and bread', 'Bread, then MILK']],
    ['a seventh word is ignored', 'a b c d e f zzz', ['a b c d e f']],
    ['LIKE wildcards are literal', '50%', ['50% off']],
    ['an underscore is literal', 'a_b', ['a_b']],
    ['a plain alef finds hamza forms', 'احمد', ['أحمد دفع', 'إحمد؟']],
    ['regex characters are plain text', '(x.y]', ['see (x.y]']],
  ])('search: %s', async (_, query, found) => {
    for (const body of [
      'milk and bread',
      'milk only',
      'Bread, then MILK',
      'a b c d e f',
      '50% off',
      '500 off',
      'a_b',
      'axb',
      'أحمد دفع',
      'إحمد؟',
      'محمد',
      'see (x.y]',
      'see xxy',
    ])
      await save({ body });
    expect((await bodies(query)).sort()).toEqual([...found].sort());
  });

  it('finds notes that arrived without a fold (a pull) and after their text changed', async () => {
    await db.execute(
      "INSERT INTO notes (uuid, body, note_date, local_updated_at) VALUES ('n1', 'Pulled أمل', '2026-12-01', '2026-12-01T00:00:00Z')",
    );
    expect(await bodies('امل')).toEqual(['Pulled أمل']);
    await db.execute("UPDATE notes SET body = 'Changed', local_updated_at = '2026-12-02T00:00:00Z' WHERE uuid = 'n1'");
    expect(await bodies('امل')).toEqual([]);
    expect(await bodies('changed')).toEqual(['Changed']);
  });
});

describe('highlight', () => {
  const marked = (text: string, query: string) =>
    highlight(text, searchWords(query))
      .map((p) => (p.mark ? `[${p.text}]` : p.text))
      .join('');

  it.each([
    ['Milk, milk and MILKY', 'milk', '[Milk], [milk] and [MILK]Y'],
    ['bread and milk', 'milk  bread', '[bread] and [milk]'],
    ['قال أحمد لأحمد', 'احمد', 'قال [أحمد] ل[أحمد]'],
    ['سلامٌ عليكم', 'سلام', '[سلامٌ] عليكم'],
    ['cost (a.b] or a+b', '(a.b] a+b', 'cost [(a.b]] or [a+b]'],
    ['<b>bold</b> & <script>', 'bold', '<b>[bold]</b> & <script>'],
    ['nothing here', '', 'nothing here'],
  ])('%s searched for %s', (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });

  it('keeps markup as plain pieces of text', () => {
    const pieces = highlight('<img src=x onerror=alert(1)> tea', ['tea']);
    expect(pieces).toEqual([
      { text: '<img src=x onerror=alert(1)> ', mark: false },
      { text: 'tea', mark: true },
    ]);
  });
});
