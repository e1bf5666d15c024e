import { formatMoney, roundCents } from '../../core';
import { formatDateTime, ltr, translate as t } from '../../shell';
import type { PrintDocument, ReceiptLine } from '../receipts';
import type { ShiftFigures, ShiftReport } from './shift-summary';

const SEPARATOR = '─'.repeat(12);
// Listed for the base currency even when unused, so a report always shows them.
const ALWAYS_LISTED = ['cash', 'card', 'transfer', 'credit'] as const;

export interface ReportedShift {
  opened_at: string;
  closed_at: string | null;
}

export type MethodLabel = (key: string) => string;

export type ZLine = { method: string; label: string; count?: number; total: number };

/** One currency of the Z-report: every line it lists and the totals of those very lines. */
export interface ZSection {
  code: string;
  sales: ZLine[];
  salesTotal: number;
  salesCount: number;
  collected: ZLine[];
  collectedTotal: number;
  refunds: ZLine[];
  refundsTotal: number;
  openingCash: number;
  expectedCash: number;
  countedCash: number | null;
  variance: number | null;
}

const translatedOrKey = (key: string) => {
  const label = t(`pay.${key}`);
  return label === `pay.${key}` ? key : label;
};

const sum = (lines: readonly ZLine[]) => roundCents(lines.reduce((total, line) => total + line.total, 0));

function section(code: string, f: ShiftFigures, base: boolean, label: MethodLabel): ZSection {
  const sales = Object.entries(f.sales)
    .filter(
      ([method, entry]) =>
        entry.count > 0 || entry.total !== 0 || (base && (ALWAYS_LISTED as readonly string[]).includes(method)),
    )
    .map(([method, entry]) => ({ method, label: label(method), count: entry.count, total: entry.total }));
  const amounts = (map: Record<string, number>) =>
    Object.entries(map)
      .filter(([, total]) => total !== 0)
      .map(([method, total]) => ({ method, label: label(method), total }));
  const collected = amounts(f.collected);
  const refunds = amounts(f.refunded);
  return {
    code,
    sales,
    salesTotal: sum(sales),
    salesCount: sales.reduce((n, line) => n + (line.count ?? 0), 0),
    collected,
    collectedTotal: sum(collected),
    refunds,
    refundsTotal: sum(refunds),
    openingCash: f.openingCash,
    expectedCash: f.expectedCash,
    countedCash: f.countedCash,
    variance: f.variance,
  };
}

/** The report's currencies, the base first, each with every method that sold, collected or refunded. */
export function zReportSections(report: ShiftReport, label: MethodLabel = translatedOrKey): ZSection[] {
  const codes = Object.keys(report.byCurrency).sort((a, b) =>
    a === report.currency ? -1 : b === report.currency ? 1 : a.localeCompare(b),
  );
  if (codes.length === 0) return [section(report.currency, report, true, label)];
  return codes.map((code) => section(code, report.byCurrency[code]!, code === report.currency, label));
}

const money = (value: number | null | undefined) => (typeof value === 'number' ? ltr(formatMoney(value)) : '—');

function period(shift: ReportedShift): string {
  const closed = shift.closed_at ? formatDateTime(shift.closed_at) : t('open');
  return `${formatDateTime(shift.opened_at)} → ${closed}`;
}

/** The Z-report as plain text for a message. */
export function zReportText(
  shift: ReportedShift,
  report: ShiftReport,
  business: string,
  user: string,
  label: MethodLabel = translatedOrKey,
): string {
  const sections = zReportSections(report, label);
  const lines = [`*${business} — ${t('Z-report')}*`, user, period(shift)];
  for (const s of sections) {
    lines.push(SEPARATOR);
    if (sections.length > 1) lines.push(`*${s.code}*`);
    for (const line of s.sales) lines.push(`${line.label}: ${money(line.total)} (${line.count})`);
    lines.push(`*${t('Total sales')}*: ${money(s.salesTotal)}`, `${t('Debt collected')}: ${money(s.collectedTotal)}`);
    if (s.refunds.length) {
      lines.push(`${t('Returns refunded')}: ${money(-s.refundsTotal)}`);
      for (const line of s.refunds) lines.push(`  ${line.label}: ${money(-line.total)}`);
    }
    lines.push(
      SEPARATOR,
      `${t('Opening cash')}: ${money(s.openingCash)}`,
      `${t('Expected cash')}: ${money(s.expectedCash)}`,
      `${t('Counted cash')}: ${money(s.countedCash)}`,
      `*${t('Variance')}*: ${money(s.variance)}`,
    );
  }
  return lines.join('\n');
}

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);

/** The Z-report for the receipt printer and for an A4 page. */
export function zReportDocument(
  shift: ReportedShift,
  report: ShiftReport,
  business: string,
  user: string,
  label: MethodLabel = translatedOrKey,
  printedAt = new Date(),
): PrintDocument {
  const sections = zReportSections(report, label);
  const printed = `${t('Printed')}: ${formatDateTime(printedAt)}`;
  const amount = (value: number | null, code: string) =>
    value === null ? '—' : `${formatMoney(value)} ${code}`.trimEnd();

  const rows: ReceiptLine[] = [
    { text: business, align: 'center', bold: true, big: true },
    { text: t('Z-report'), align: 'center', bold: true },
    { text: user, align: 'center' },
    { text: period(shift), align: 'center' },
  ];
  for (const s of sections) {
    const a = (value: number | null) => amount(value, s.code);
    rows.push({ text: '', rule: true });
    if (sections.length > 1) rows.push({ text: s.code, align: 'center', bold: true, big: true });
    rows.push(...s.sales.map((line) => ({ text: `${line.label} (${line.count})`, right: a(line.total) })));
    rows.push({ text: t('Total sales'), right: a(s.salesTotal), bold: true });
    rows.push({ text: t('Debt collected'), right: a(s.collectedTotal) });
    rows.push(...s.collected.map((line) => ({ text: `  ${line.label}`, right: a(line.total) })));
    if (s.refunds.length) {
      rows.push({ text: t('Returns refunded'), right: a(-s.refundsTotal) });
      rows.push(...s.refunds.map((line) => ({ text: `  ${line.label}`, right: a(-line.total) })));
    }
    rows.push(
      { text: t('Opening cash'), right: a(s.openingCash) },
      { text: t('Expected cash'), right: a(s.expectedCash) },
      { text: t('Counted cash'), right: a(s.countedCash) },
      { text: t('Variance'), right: a(s.variance), bold: true },
    );
  }
  rows.push({ text: '', rule: true }, { text: printed, align: 'center' });

  const e = escapeHtml;
  const tr = (labelText: string, value: string, cls = '') =>
    `<tr${cls ? ` class="${cls}"` : ''}><td>${e(labelText)}</td><td class="n">${e(value)}</td></tr>`;
  const body = sections
    .map((s) => {
      const a = (value: number | null) => amount(value, s.code);
      return (
        `<section>${sections.length > 1 ? `<h2>${e(s.code)}</h2>` : ''}<table>` +
        s.sales.map((line) => tr(`${line.label} (${line.count})`, a(line.total))).join('') +
        tr(t('Total sales'), a(s.salesTotal), 'grand') +
        tr(t('Debt collected'), a(s.collectedTotal)) +
        s.collected.map((line) => tr(`· ${line.label}`, a(line.total), 'sub')).join('') +
        (s.refunds.length
          ? tr(t('Returns refunded'), a(-s.refundsTotal)) +
            s.refunds.map((line) => tr(`· ${line.label}`, a(-line.total), 'sub')).join('')
          : '') +
        tr(t('Opening cash'), a(s.openingCash)) +
        tr(t('Expected cash'), a(s.expectedCash)) +
        tr(t('Counted cash'), a(s.countedCash)) +
        tr(t('Variance'), a(s.variance), 'grand') +
        '</table></section>'
      );
    })
    .join('');
  const html =
    `<style>${A4_STYLE}</style><header><h1>${e(business)}</h1><p>${e(t('Z-report'))} · ${e(user)}</p>` +
    `<p>${e(period(shift))}</p><p>${e(printed)}</p></header>${body}` +
    `<div class="signatures"><div>${e(t('Prepared by'))}</div><div>${e(t('Reviewed by'))}</div></div>`;
  return { title: `${t('Z-report')} ${formatDateTime(shift.opened_at)}`, lines: rows, html };
}

const A4_STYLE = `header { text-align: center; margin-bottom: 12px; } h1 { margin: 0; font-size: 22px; }
header p { margin: 2px 0; color: #475569; } section { break-inside: avoid; margin: 14px 0; }
h2 { font-size: 16px; border-bottom: 2px solid #0f172a; padding-bottom: 4px; }
table { width: 100%; border-collapse: collapse; } td { padding: 3px 6px; border-bottom: 1px solid #e2e8f0; }
td.n { text-align: end; white-space: nowrap; } tr.sub td { color: #475569; font-size: 12px; }
tr.grand td { font-weight: 800; border-top: 2px solid #0f172a; }
.signatures { display: flex; gap: 24px; margin-top: 32px; }
.signatures div { flex: 1; border-top: 1px solid #0f172a; padding-top: 4px; min-height: 48px; }`;
