// The paper for one payment of a payable: rows for the receipt printer and
// an A4 page, built when asked for and never stored.
import { formatAmount } from '../../core';
import type { PrintDocument, ReceiptLine } from '../../sales/receipts';
import { translate as t } from '../../shell';
import { remainingOf, type PayablePayment, type PayableRow } from './payables';

export interface ReceiptContext {
  /** The company's name as the header shows it. */
  business: string;
  /** Written when the payable has no currency of its own. */
  baseCurrency: string;
  language: 'ar' | 'en';
}

// Keeps sign, digits and currency code in reading order inside Arabic text.
const LRM = '\u200E';

export function receiptAmount(value: number, code: string): string {
  return `${formatAmount(value, 2)} ${code}`.trim();
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);
}

export function debtPaymentReceipt(
  payable: Pick<PayableRow, 'creditor_name' | 'description' | 'currency_code' | 'total_amount' | 'paid_amount'>,
  payment: PayablePayment,
  context: ReceiptContext,
): PrintDocument {
  const code = payable.currency_code || context.baseCurrency || '';
  const amount = (value: number) => LRM + receiptAmount(value, code);
  const at = new Date(payment.paid_at);
  const date = Number.isNaN(at.getTime())
    ? payment.paid_at
    : at.toLocaleString(context.language === 'ar' ? 'ar' : 'en', { dateStyle: 'medium', timeStyle: 'short' });
  const method = t(`paymethod.${payment.method}`);
  const description = payable.description?.trim() || null;
  const title = t('Debt payment receipt');
  const remaining = remainingOf(payable);

  const lines: ReceiptLine[] = [
    { text: context.business, align: 'center', bold: true, big: true },
    { text: title, align: 'center', bold: true },
    { text: date, align: 'center' },
    { text: '', rule: true },
    { text: t('Creditor'), right: payable.creditor_name },
  ];
  if (description) lines.push({ text: t('Description'), right: description });
  lines.push({ text: t('Payment method'), right: method });
  if (payment.reference) lines.push({ text: t('Reference'), right: payment.reference });
  lines.push(
    { text: '', rule: true },
    { text: t('Amount paid'), right: amount(payment.amount), bold: true, big: true },
    { text: t('Total of the debt'), right: amount(payable.total_amount) },
    { text: t('Still owed'), right: amount(remaining), bold: true },
    { text: '', rule: true },
    { text: `${t('Received by')}: ${'_'.repeat(12)}`, align: 'center' },
  );

  const e = escapeHtml;
  const row = (label: string, value: string, cls = '') =>
    `<tr${cls ? ` class="${cls}"` : ''}><th scope="row">${e(label)}</th><td>${e(value)}</td></tr>`;
  const html =
    `<style>${A4_STYLE}</style>` +
    `<header class="head"><div><h1>${e(context.business)}</h1><p>${e(title)}</p></div>` +
    `<div class="paid"><p class="figure">${e(amount(payment.amount))}</p><p>${e(date)}</p></div></header>` +
    '<table>' +
    row(t('Creditor'), payable.creditor_name) +
    (description ? row(t('Description'), description) : '') +
    row(t('Payment method'), method) +
    (payment.reference ? row(t('Reference'), payment.reference) : '') +
    row(t('Total of the debt'), amount(payable.total_amount)) +
    row(t('Amount paid'), amount(payment.amount), 'grand') +
    row(t('Still owed'), amount(remaining)) +
    '</table>' +
    `<div class="signatures"><div>${e(t('Signature of the payer'))}</div><div>${e(t('Received by'))}</div></div>`;

  return { title: `${title} · ${payable.creditor_name}`, lines, html };
}

const A4_STYLE = `.head { display: flex; justify-content: space-between; align-items: flex-start; gap: 16px;
border-bottom: 2px solid #0f172a; padding-bottom: 8px; margin-bottom: 16px; }
.head p { margin: 2px 0; color: #475569; } .paid { text-align: end; } .paid .figure { color: #0f172a; }
th { width: 35%; color: #475569; font-weight: 600; } tr.grand th, tr.grand td { font-weight: 800; font-size: 16px;
border-top: 2px solid #0f172a; }
.signatures { display: flex; gap: 32px; margin-top: 48px; }
.signatures div { flex: 1; border-top: 1px solid #0f172a; padding-top: 4px; min-height: 56px; }`;
