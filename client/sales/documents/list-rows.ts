import { jsonList, roundCents } from '../../core';
import { translate } from '../../shell';
import type { DocumentKind } from './draft';

export const LIST_QUERY: Record<DocumentKind, string> = {
  invoice:
    'SELECT i.*, c.name AS client_name, ' +
    "(SELECT d.op_id FROM dead_letter d WHERE d.entity = 'invoice' AND d.uuid = i.uuid LIMIT 1) AS refused_op, " +
    "EXISTS (SELECT 1 FROM dead_letter d WHERE d.entity = 'invoice' AND d.uuid = i.uuid) AS refused " +
    'FROM invoices i LEFT JOIN clients c ON c.uuid = i.client_uuid WHERE i.deleted = 0 ' +
    'ORDER BY i.invoice_date DESC, i.invoice_number DESC LIMIT 300',
  quotation:
    'SELECT q.*, c.name AS client_name, ' +
    "(SELECT d.op_id FROM dead_letter d WHERE d.entity = 'quotation' AND d.uuid = q.uuid LIMIT 1) AS refused_op, " +
    "EXISTS (SELECT 1 FROM dead_letter d WHERE d.entity = 'quotation' AND d.uuid = q.uuid) AS refused " +
    'FROM quotations q LEFT JOIN clients c ON c.uuid = q.client_uuid ' +
    'WHERE q.deleted = 0 ORDER BY q.quotation_date DESC, q.quotation_number DESC LIMIT 300',
};

export type DocumentRow = {
  uuid: string;
  dirty: number;
  status: string | null;
  total: number | null;
  currency_code: string | null;
  client_name: string | null;
  invoice_number?: string | null;
  offline_reference?: string | null;
  invoice_date?: string | null;
  due_date?: string | null;
  quotation_date?: string | null;
  quotation_number?: string | null;
  valid_until?: string | null;
  items_json?: string | null;
  subtotal?: number | null;
  tax?: number | null;
  notes?: string | null;
  terms?: string | null;
  /** 1 while the server's refusal of the document waits in the attention list. */
  refused?: number;
  /** That refusal's letter. */
  refused_op?: string | null;
};

export type Tone = 'done' | 'off' | 'waiting' | 'unsynced';

export interface ListEntry {
  uuid: string;
  title: string;
  client: string;
  /** Due date of an invoice, end of validity of a quotation. */
  date: string | null;
  /** What the date is, when the list names it. */
  dateLabel: string;
  /** The day it was made, for sorting. */
  issued: string;
  total: number;
  currency: string;
  status: string;
  tone: Tone;
  /** The server's number: the PDF exists only once it is set. */
  number: string | null;
  /** The refusal to dismiss when a never-numbered, refused document is removed from this device. */
  removable: string | null;
}

const DONE: Record<DocumentKind, readonly string[]> = {
  invoice: ['paid', 'approved'],
  quotation: ['accepted', 'converted'],
};
const OFF: Record<DocumentKind, readonly string[]> = {
  invoice: ['cancelled', 'full_return'],
  quotation: ['rejected'],
};

/** One row of a document list as it is shown, in the current language. */
export function listEntry(kind: DocumentKind, row: DocumentRow): ListEntry {
  const number = (kind === 'invoice' ? row.invoice_number : row.quotation_number) || null;
  const date = (kind === 'invoice' ? row.due_date : row.valid_until) || null;
  const status = row.status ?? '';
  const unsynced = row.dirty === 1 || !number;
  // Never numbered and refused: it will not go by itself; the sync screen removes it.
  const refused = unsynced && !number && row.refused === 1;
  return {
    uuid: row.uuid,
    title: number ?? (kind === 'invoice' ? (row.offline_reference ?? '') : translate('Draft')),
    client: row.client_name || translate('Walk-in Customer'),
    date,
    dateLabel: date ? translate(kind === 'quotation' ? 'Valid until' : 'Due date') : '',
    issued: (kind === 'invoice' ? row.invoice_date : row.quotation_date) || '',
    total: row.total ?? 0,
    currency: row.currency_code ?? '',
    status: refused
      ? translate('Refused by the server')
      : unsynced
        ? translate('Not synced yet')
        : translate((kind === 'invoice' ? 'status.' : 'quote.') + status),
    tone: refused
      ? 'off'
      : unsynced
        ? 'unsynced'
        : DONE[kind].includes(status)
          ? 'done'
          : OFF[kind].includes(status)
            ? 'off'
            : 'waiting',
    number,
    removable: refused ? (row.refused_op ?? null) : null,
  };
}

export type ListOrder = 'date' | 'number';

export interface ListView {
  order: ListOrder;
  /** Part of a number, offline reference or customer name; any case. */
  search: string;
  /** A status as the list shows it; empty for all. */
  status: string;
}

const byNumber = (a: ListEntry, b: ListEntry) => a.title.localeCompare(b.title, undefined, { numeric: true });

/**
 * The entries to show, newest first: by the day they were made (number breaking ties) or by
 * number. Documents not numbered yet are the newest of all.
 */
export function arrangeEntries(entries: readonly ListEntry[], view: ListView): ListEntry[] {
  const needle = view.search.trim().toLocaleLowerCase();
  const shown = entries.filter(
    (e) =>
      (!view.status || e.status === view.status) &&
      (!needle || e.title.toLocaleLowerCase().includes(needle) || e.client.toLocaleLowerCase().includes(needle)),
  );
  return shown.sort((a, b) => {
    const unnumbered = Number(a.number === null) - Number(b.number === null);
    if (unnumbered) return -unnumbered;
    const days = view.order === 'date' ? b.issued.localeCompare(a.issued) : 0;
    return days || -byNumber(a, b);
  });
}

export interface DetailLine {
  name: string;
  quantity: number;
  unitPrice: number;
  amount: number;
}

export interface DocumentDetail {
  lines: DetailLine[];
  subtotal: number;
  /** What lies between the lines, the tax and the total. */
  discount: number;
  tax: number;
  total: number;
  notes: string;
  terms: string;
}

const amountOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value) || 0);

/** A stored document as its read-only view shows it. */
export function documentDetail(row: DocumentRow): DocumentDetail {
  const lines = jsonList(row.items_json).flatMap((item) => {
    if (!item || typeof item !== 'object') return [];
    const r = item as Record<string, unknown>;
    const quantity = amountOf(r.quantity);
    const unitPrice = amountOf(r.unit_price);
    return [
      { name: typeof r.name === 'string' ? r.name : '', quantity, unitPrice, amount: roundCents(quantity * unitPrice) },
    ];
  });
  const subtotal = amountOf(row.subtotal);
  const tax = amountOf(row.tax);
  const total = amountOf(row.total);
  return {
    lines,
    subtotal,
    discount: Math.max(roundCents(subtotal + tax - total), 0),
    tax,
    total,
    notes: row.notes ?? '',
    terms: row.terms ?? '',
  };
}
