// CSV as spreadsheets write and read it: a byte-order mark so Excel reads
// UTF-8, CR LF line ends, quoting only where a cell needs it, and a guard so
// that a cell starting like a formula is never run as one when opened.

export type CsvValue = string | number | null | undefined;

// A spreadsheet runs a cell that starts with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r;]/;

/** One cell: null as empty, numbers in their shortest form, text guarded and quoted as needed. */
export function csvCell(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  let text = FORMULA_START.test(value) ? `'${value}` : value;
  if (NEEDS_QUOTES.test(text)) text = `"${text.replace(/"/g, '""')}"`;
  return text;
}

/** The whole file's text: BOM, header, one CR LF-separated line per row. */
export function writeCsv(header: readonly string[], rows: Iterable<readonly CsvValue[]>): string {
  const lines = [header.map(csvCell).join(',')];
  for (const row of rows) lines.push(row.map(csvCell).join(','));
  return `\uFEFF${lines.join('\r\n')}`;
}

/** `;` when the first line holds more semicolons than commas (a European-locale Excel file), else `,`. */
export function csvDelimiter(text: string): ',' | ';' {
  const end = text.search(/[\r\n]/);
  const first = end < 0 ? text : text.slice(0, end);
  let semicolons = 0;
  let commas = 0;
  for (const c of first) {
    if (c === ';') semicolons++;
    else if (c === ',') commas++;
  }
  return semicolons > commas ? ';' : ',';
}

/**
 * Rows and cells, character by character. A double quote anywhere in a cell
 * opens a quoted stretch, in which two double quotes give one and the
 * delimiter and line breaks are text; CR LF, LF and CR end a row; a last row
 * without a line break counts. A leading byte-order mark is dropped.
 */
export function parseCsv(input: string, delimiter: string = csvDelimiter(input.replace(/^\uFEFF/, ''))): string[][] {
  const text = input.replace(/^\uFEFF/, '');
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  let rowStarted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += c;
      continue;
    }
    if (c === '"') {
      quoted = true;
      rowStarted = true;
    } else if (c === delimiter) {
      row.push(cell);
      cell = '';
      rowStarted = true;
    } else if (c === '\r' || c === '\n') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
      rowStarted = false;
    } else {
      cell += c;
      rowStarted = true;
    }
  }
  if (rowStarted) {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}

/** Text that started as a guarded cell, without its guard. */
export function unguardCsvCell(cell: string): string {
  return /^'[=+\-@]/.test(cell) ? cell.slice(1) : cell;
}

/**
 * A file's text: UTF-8 when it is valid UTF-8, else Windows-1256, the code
 * page of a plain "CSV" saved by Excel on an Arabic Windows. Decoding that
 * as UTF-8 would turn every Arabic letter into a replacement character.
 */
export function decodeTextFile(bytes: Uint8Array): { text: string; encoding: 'utf-8' | 'windows-1256' } {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), encoding: 'utf-8' };
  } catch {
    return { text: new TextDecoder('windows-1256').decode(bytes), encoding: 'windows-1256' };
  }
}
