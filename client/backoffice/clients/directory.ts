// The customer directory: the list as the search finds it, and the form's
// record as it is saved.
import { foldSearchText } from '../../core';
import type { LocalDb } from '../../storage';
import type { Fields, SyncPort } from '../../sync';
import { matchesClient } from './debts';

export const LIST_LIMIT = 300;
export const FORM_FIELDS = ['name', 'phone', 'email', 'company', 'address', 'tax_number'] as const;
export const NAME_REQUIRED = "Enter the customer's name.";

export type ClientRow = Record<string, string | number | null> & { uuid: string; name: string };
/** The form: every column of the row as opened, nulls as empty text. */
export type ClientForm = Record<string, unknown> & { uuid?: string };

/** The first 300 customers by name that match the search (name, phone or company, Arabic-aware). */
export async function listClients(db: LocalDb, search: string): Promise<ClientRow[]> {
  const rows = await db.select<ClientRow>('SELECT * FROM clients WHERE deleted = 0 ORDER BY name');
  const needle = foldSearchText(search);
  const found: ClientRow[] = [];
  for (const row of rows) {
    if (!matchesClient(needle, row)) continue;
    found.push(row);
    if (found.length === LIST_LIMIT) break;
  }
  return found;
}

export const emptyForm = (): ClientForm => Object.fromEntries(FORM_FIELDS.map((f) => [f, '']));

/** A copy of the row for the form, with every null shown as empty text. */
export function formOf(row: Fields): ClientForm {
  const form: ClientForm = {};
  for (const [key, value] of Object.entries(row)) form[key] = value === null || value === undefined ? '' : value;
  return form;
}

/** The company of a saved customer is locked once set: only the platform administrator renames it. */
export const companyLocked = (opened: Fields | null): boolean =>
  !!opened && typeof opened.company === 'string' && opened.company.trim() !== '';

/**
 * Saves the form through the sync engine: empty texts become null, the uuid
 * stays when the record had one, and a locked company keeps its stored
 * value whatever the form holds. Resolves to the uuid.
 */
export async function saveClient(sync: SyncPort, form: ClientForm, opened: Fields | null): Promise<string> {
  const record: Fields = {};
  for (const [key, value] of Object.entries(form)) {
    if (key === 'uuid') continue;
    record[key] =
      typeof value === 'string' && value.trim() === '' ? null : typeof value === 'string' ? value.trim() : value;
  }
  if (typeof record.name !== 'string' || !record.name) throw new Error(NAME_REQUIRED);
  if (companyLocked(opened)) record.company = opened?.company;
  if (typeof form.uuid === 'string' && form.uuid) record.uuid = form.uuid;
  return sync.save('client', record);
}

/** What a customer's save sends: never the balances and cards that only the server changes. */
export function clientPayload(_data: Fields, base: Fields): Fields {
  delete base.wallet_balance;
  delete base.loyalty_points;
  delete base.wallet_cards;
  return base;
}
