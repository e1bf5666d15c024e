import { formatAmount } from '../../core';
import { formatDateTime, formatTime, translate as t } from '../../shell';
import type { PrintDocument, ReceiptLine } from '../receipts';
import type { DailyClose, DailyCloseCurrency, ShiftDrawer } from './daily-close-data';

const LRM = '\u200E';

/** An amount as the daily close writes it; the mark keeps sign, digits and code in order in Arabic. */
export function closeAmount(value: number, code: string): string {
  return `${LRM}${value < 0 ? '-' : ''}${formatAmount(Math.abs(value), 2)} ${code}`.trimEnd();
}

const translated = (key: string) => (t(key) !== key ? t(key) : null);

function heading(code: string): string {
  const name = translated(`cur.${code}`);
  return name ? `${code} — ${name}` : code;
}

/** A shift as the report names it: its opening and closing times. */
export function shiftLabel(drawer: Pick<ShiftDrawer, 'openedAt' | 'closedAt'>): string {
  return `${t('Shift')} ${formatTime(drawer.openedAt)} → ${drawer.closedAt ? formatTime(drawer.closedAt) : t('open')}`;
}

/** A drawer's rows, label and amount, the refunds negated; a count not made yet reads "—". */
function drawerRows(d: ShiftDrawer, code: string): [label: string, amount: string][] {
  const amount = (value: number | null) => (value === null ? '—' : closeAmount(value, code));
  return [
    [t('Opening cash'), amount(d.opening)],
    [t('Cash in'), amount(d.cashIn)],
    [t('Cash refunds'), amount(-d.cashRefunds)],
    [t('Expected cash'), amount(d.expected)],
    [t('Counted cash'), amount(d.counted)],
    [t('Variance'), amount(d.variance)],
  ];
}

/** How the report names a way of paying. */
export function methodLabel(tenant: Record<string, unknown>, method: string): string {
  const configured = Array.isArray(tenant.pos_methods) ? (tenant.pos_methods as unknown[]) : [];
  for (const entry of configured) {
    if (entry && typeof entry === 'object' && (entry as { key?: unknown }).key === method) {
      const label = (entry as { label?: unknown }).label;
      if (typeof label === 'string' && label) return label;
    }
  }
  if (method === 'invoice') return t('Invoices');
  return translated(`pay.${method}`) ?? method;
}

export function businessName(tenant: Record<string, unknown>, profileName: unknown): string {
  const company = tenant.company_name;
  return typeof company === 'string' && company ? company : String(profileName ?? '');
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);
}

/** The day's account for the roll and for an A4 page. */
export function dailyCloseDocument(
  data: DailyClose,
  business: string,
  tenant: Record<string, unknown>,
  printedAt = new Date(),
): PrintDocument {
  const printed = formatDateTime(printedAt);
  return {
    title: `${t('Daily close')} ${data.day}`,
    lines: thermalLines(data, business, tenant, printed),
    html: a4Body(data, business, tenant, printed),
  };
}

function thermalLines(
  data: DailyClose,
  business: string,
  tenant: Record<string, unknown>,
  printed: string,
): ReceiptLine[] {
  const rows: ReceiptLine[] = [
    { text: business, align: 'center', bold: true, big: true },
    { text: t('Daily close'), align: 'center', bold: true },
    { text: data.day, align: 'center' },
  ];
  for (const c of data.currencies) {
    const amount = (value: number) => closeAmount(value, c.code);
    rows.push({ text: '', rule: true }, { text: heading(c.code), align: 'center', bold: true, big: true });
    rows.push(
      { text: `${t('Sales')} (${c.invoices})`, right: amount(c.sales) },
      { text: t('Paid on these sales'), right: amount(c.paidOnSales) },
      { text: t('Account payments received'), right: amount(c.accountPayments) },
      ...c.byMethod.map((m) => ({ text: `  ${methodLabel(tenant, m.method)}`, right: amount(m.total) })),
      { text: `${t('Expenses')} (${c.expenseCount})`, right: amount(-c.expenses) },
      ...c.byCategory.map((e) => ({ text: `  ${e.label}`, right: amount(e.total) })),
    );
    if (c.refunds !== 0) rows.push({ text: t('Returns refunded'), right: amount(-c.refunds) });
    rows.push(
      { text: t('Cash of the day'), right: amount(c.cashNet), bold: true, big: true },
      { text: t('cash in − cash out'), align: 'center' },
    );
    for (const d of c.drawers) {
      rows.push({ text: shiftLabel(d), bold: true });
      rows.push(...drawerRows(d, c.code).map(([text, right]) => ({ text: `  ${text}`, right })));
    }
  }
  if (data.afterShiftClose > 0 || data.pending > 0) rows.push({ text: '', rule: true });
  if (data.afterShiftClose > 0)
    rows.push({ text: `${t('Sold after their shift closed')}: ${data.afterShiftClose}`, align: 'center' });
  if (data.pending > 0) rows.push({ text: `${t('Not yet synced')}: ${data.pending}`, align: 'center' });
  rows.push({ text: '', rule: true }, { text: `${t('Printed')}: ${printed}`, align: 'center' });
  return rows;
}

function a4Body(data: DailyClose, business: string, tenant: Record<string, unknown>, printed: string): string {
  const e = escapeHtml;
  const sections = data.currencies.map((c) => currencySection(c, tenant)).join('');
  const notes = [
    data.afterShiftClose > 0 ? `${t('Sold after their shift closed')}: ${data.afterShiftClose}` : '',
    data.pending > 0 ? `${t('Not yet synced')}: ${data.pending}` : '',
  ]
    .filter(Boolean)
    .map((note) => `<p class="note">${e(note)}</p>`)
    .join('');
  return (
    `<style>${A4_STYLE}</style>` +
    `<header><h1>${e(business)}</h1><p>${e(`${t('Daily close')} · ${t('each currency on its own')}`)}</p>` +
    `<p>${e(data.day)}</p><p>${e(`${t('Printed')}: ${printed}`)}</p></header>` +
    sections +
    notes +
    `<div class="signatures"><div>${e(t('Prepared by'))}</div><div>${e(t('Reviewed by'))}</div></div>`
  );
}

function currencySection(c: DailyCloseCurrency, tenant: Record<string, unknown>): string {
  const e = escapeHtml;
  const amount = (value: number) => e(closeAmount(value, c.code));
  const figure = (label: string, value: number) =>
    `<div class="figure"><span>${e(label)}</span><b>${amount(value)}</b></div>`;
  const row = (label: string, value: number, cls = '') =>
    `<tr${cls ? ` class="${cls}"` : ''}><td>${e(label)}</td><td class="n">${amount(value)}</td></tr>`;
  const rows = [
    row(t('Cash sales and payments'), c.cashIn),
    row(t('Card, bank and other methods'), c.nonCashIn),
    ...c.byMethod.map((m) => row(`· ${methodLabel(tenant, m.method)}`, m.total, 'sub')),
    row(t('Expenses'), -c.expenses),
    ...c.byCategory.map((x) => row(`· ${x.label}`, x.total, 'sub')),
    c.refunds !== 0 ? row(t('Returns refunded'), -c.refunds) : '',
    row(t('Cash of the day'), c.cashNet, 'grand'),
    row(t('Net for the day'), c.net),
  ].join('');
  const drawers = c.drawers.length
    ? `<h3>${e(t('Drawers'))}</h3><table class="drawers"><tr><th>${e(t('Shift'))}</th>` +
      drawerRows(c.drawers[0]!, c.code)
        .map(([label]) => `<th>${e(label)}</th>`)
        .join('') +
      '</tr>' +
      c.drawers
        .map(
          (d) =>
            `<tr><td>${e(shiftLabel(d))}</td>` +
            drawerRows(d, c.code)
              .map(([, value]) => `<td class="n">${e(value)}</td>`)
              .join('') +
            '</tr>',
        )
        .join('') +
      '</table>'
    : '';
  return (
    `<section><h2>${e(heading(c.code))}</h2><div class="figures">` +
    figure(`${t('Sales')} (${c.invoices})`, c.sales) +
    figure(t('Money in'), c.paidOnSales + c.accountPayments) +
    figure(`${t('Expenses')} (${c.expenseCount})`, c.expenses) +
    figure(t('Cash of the day'), c.cashNet) +
    `</div><table>${rows}</table>${drawers}</section>`
  );
}

const A4_STYLE = `header { text-align: center; margin-bottom: 12px; } h1 { margin: 0; font-size: 22px; }
header p { margin: 2px 0; color: #475569; } section { break-inside: avoid; margin: 14px 0; }
h2 { font-size: 16px; border-bottom: 2px solid #0f172a; padding-bottom: 4px; }
.figures { display: grid; grid-template-columns: repeat(4, 1fr); gap: 8px; margin-bottom: 8px; }
.figure { border: 1px solid #cbd5e1; border-radius: 6px; padding: 6px 8px; display: flex; flex-direction: column; }
.figure span { color: #475569; font-size: 11px; } table { width: 100%; border-collapse: collapse; }
td { padding: 3px 6px; border-bottom: 1px solid #e2e8f0; } td.n { text-align: end; white-space: nowrap; }
tr.sub td { color: #475569; font-size: 12px; } tr.grand td { font-weight: 800; border-top: 2px solid #0f172a; }
.note { text-align: center; color: #b45309; } h3 { font-size: 13px; margin: 10px 0 4px; }
table.drawers th { font-size: 11px; color: #475569; font-weight: 600; }
.signatures { display: flex; gap: 24px; margin-top: 32px; }
.signatures div { flex: 1; border-top: 1px solid #0f172a; padding-top: 4px; min-height: 48px; }`;
