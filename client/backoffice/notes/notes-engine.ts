// The notepad's engine: the list with its day filter and word search, the
// highlighting of found words, and saving through the sync engine. Search
// runs over a folded copy of each note's text (alef forms, final yeh,
// diacritics), kept in local columns that never travel to the server.
import { foldSearchText } from '../../core';
import type { LocalDb } from '../../storage';
import type { SyncPort } from '../../sync';

export const CATEGORIES = ['general', 'task', 'finance', 'stock'] as const;
export const PRIORITIES = ['normal', 'high', 'urgent', 'low'] as const;
export type Category = (typeof CATEGORIES)[number];
export type Priority = (typeof PRIORITIES)[number];

export const PRIORITY_COLOURS: Readonly<Record<Priority, string>> = {
  normal: '#10b981',
  high: '#f59e0b',
  urgent: '#dc2626',
  low: '#64748b',
};

export const TITLE_MAX = 150;
export const BODY_MAX = 5000;
const MAX_WORDS = 6;
const LIMIT = 500;

export type NoteRow = {
  uuid: string;
  title: string | null;
  body: string;
  note_date: string | null;
  note_time: string | null;
  category: string | null;
  priority: string | null;
  is_pinned: number;
  created_at: string | null;
  local_updated_at: string;
  dirty: number;
};

/** The words searched for: folded, at most six; words that fold to nothing are dropped. */
export function searchWords(text: string): string[] {
  return foldSearchText(text)
    .split(/\s+/)
    .filter((w) => w !== '')
    .slice(0, MAX_WORDS);
}

/** A word for LIKE: its wildcards and the escape character taken literally. */
export const likePattern = (word: string): string => `%${word.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;

const textOf = (title: string | null, body: string | null) => `${title ?? ''} ${body ?? ''}`;

/** Folds the text of notes whose fold is missing or older than their last change (a pull, a restore). */
export async function refreshFolds(db: LocalDb): Promise<number> {
  const stale = await db.select<{ uuid: string; title: string | null; body: string | null }>(
    'SELECT uuid, title, body FROM notes WHERE fold_at IS NOT local_updated_at',
  );
  if (stale.length === 0) return 0;
  await db.transaction(async (db) => {
    for (const note of stale)
      await db.execute('UPDATE notes SET search_fold = ?, fold_at = local_updated_at WHERE uuid = ?', [
        foldSearchText(textOf(note.title, note.body)),
        note.uuid,
      ]);
  });
  return stale.length;
}

const COLUMNS =
  'uuid, title, body, note_date, note_time, category, priority, is_pinned, created_at, local_updated_at, dirty';

/** Notes pinned first, newest day first, earliest time first within a day; every word must occur. */
export async function listNotes(db: LocalDb, search: string, day: string | null): Promise<NoteRow[]> {
  const words = searchWords(search);
  if (words.length) await refreshFolds(db);
  const where = ['deleted = 0', ...words.map(() => "search_fold LIKE ? ESCAPE '\\'")];
  const params: string[] = words.map(likePattern);
  if (day) {
    where.push('note_date = ?');
    params.push(day);
  }
  return db.select<NoteRow>(
    `SELECT ${COLUMNS} FROM notes WHERE ${where.join(' AND ')} ORDER BY is_pinned DESC, ` +
      'COALESCE(note_date, substr(created_at, 1, 10), substr(local_updated_at, 1, 10)) DESC, ' +
      `IFNULL(note_time, '') ASC LIMIT ${LIMIT}`,
    params,
  );
}

export async function readNote(db: LocalDb, uuid: string): Promise<NoteRow | null> {
  const [row] = await db.select<NoteRow>(`SELECT ${COLUMNS} FROM notes WHERE uuid = ? AND deleted = 0`, [uuid]);
  return row ?? null;
}

export interface Piece {
  text: string;
  mark: boolean;
}

// One character's fold, so a found range maps back onto the text as written.
const foldChar = (c: string) => (/\s/.test(c) ? ' ' : foldSearchText(c));

/**
 * The text in pieces, the occurrences of any word marked. Matching is on the
 * folded text, so a word typed with a plain alef marks the word written with
 * a hamza; the pieces are the original text, to be shown as text.
 */
export function highlight(text: string | null, words: readonly string[]): Piece[] {
  const source = text ?? '';
  if (!source) return [];
  if (words.length === 0) return [{ text: source, mark: false }];
  const chars = Array.from(source);
  let folded = '';
  const origin: number[] = []; // folded position -> index in chars
  chars.forEach((c, i) => {
    const f = foldChar(c);
    folded += f;
    for (let k = 0; k < f.length; k++) origin.push(i);
  });
  const marked = new Array<boolean>(chars.length).fill(false);
  for (const word of words) {
    if (!word) continue;
    for (let at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) {
      const from = origin[at]!;
      const to = origin[at + word.length - 1]!;
      for (let i = from; i <= to; i++) marked[i] = true;
    }
  }
  // Marks that fold to nothing (diacritics, tatweel) go with the letter before them.
  for (let i = 1; i < chars.length; i++)
    if (!marked[i] && marked[i - 1] && foldChar(chars[i]!) === '') marked[i] = true;
  const pieces: Piece[] = [];
  chars.forEach((c, i) => {
    const last = pieces[pieces.length - 1];
    if (last && last.mark === marked[i]) last.text += c;
    else pieces.push({ text: c, mark: marked[i]! });
  });
  return pieces;
}

export interface NoteForm {
  uuid?: string;
  title: string;
  body: string;
  note_date: string;
  note_time: string;
  category: string;
  priority: string;
  pinned: boolean;
}

const pick = <T extends string>(list: readonly T[], value: unknown, fallback: T): T =>
  list.includes(value as T) ? (value as T) : fallback;

export const categoryOf = (value: unknown): Category => pick(CATEGORIES, value, 'general');
export const priorityOf = (value: unknown): Priority => pick(PRIORITIES, value, 'normal');

/** A new note's form: dated the chosen day, else today. */
export function newNoteForm(day: string | null, today: string): NoteForm {
  return {
    title: '',
    body: '',
    note_date: day || today,
    note_time: '',
    category: 'general',
    priority: 'normal',
    pinned: false,
  };
}

/** A stored note as the form shows it. */
export function noteForm(row: NoteRow): NoteForm {
  return {
    uuid: row.uuid,
    title: row.title ?? '',
    body: row.body ?? '',
    note_date: row.note_date || (row.created_at ?? row.local_updated_at ?? '').slice(0, 10),
    note_time: row.note_time ?? '',
    category: categoryOf(row.category),
    priority: priorityOf(row.priority),
    pinned: !!row.is_pinned,
  };
}

export class NoteError extends Error {}

/**
 * Stores the form as a note and queues it; null (and nothing stored) when the
 * body is empty. Over-long texts are refused rather than cut.
 */
export async function saveNote(port: SyncPort, form: NoteForm, today: string, now: Date): Promise<string | null> {
  const body = form.body.trim();
  if (!body) return null;
  const title = form.title.trim();
  if (Array.from(title).length > TITLE_MAX) throw new NoteError('The title is too long.');
  if (Array.from(body).length > BODY_MAX) throw new NoteError('The note is too long.');
  const time = /^\d{2}:\d{2}/.test(form.note_time) ? form.note_time.slice(0, 5) : null;
  const day = /^\d{4}-\d{2}-\d{2}$/.test(form.note_date) ? form.note_date : today;
  const record: Record<string, unknown> = {
    title: title || null,
    body,
    note_date: day,
    note_time: time,
    category: categoryOf(form.category),
    priority: priorityOf(form.priority),
    is_pinned: form.pinned ? 1 : 0,
  };
  if (form.uuid) record.uuid = form.uuid;
  else record.created_at = now.toISOString();
  return port.save('note', record, async (uuid, db) => {
    await db.execute('UPDATE notes SET search_fold = ?, fold_at = local_updated_at WHERE uuid = ?', [
      foldSearchText(textOf(record.title as string | null, body)),
      uuid,
    ]);
  });
}

export const deleteNote = (port: SyncPort, uuid: string): Promise<void> => port.remove('note', uuid);
