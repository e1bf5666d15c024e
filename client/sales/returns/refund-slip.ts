import { formatMoney } from '../../core';
import { formatDateTime, language, ltr, translate as t } from '../../shell';
import type { ReceiptLine } from '../receipts';
import { quantityToSend, WALK_IN, type ReturnableView } from './return-view';

export interface RefundSlip {
  business: string;
  /** The return's number as the server gave it. */
  number: string;
  view: ReturnableView;
  qty: Record<number, number>;
  total: number;
  currency: string | null;
  /** The refund method's label, as the panel offered it. */
  method: string;
  reason: string | null;
  at: Date;
}

/** The slip the customer takes home for a return: what came back, from which sale, and how it was refunded. */
export function refundSlipLines(slip: RefundSlip): ReceiptLine[] {
  const written = formatDateTime(slip.at);
  const rows: ReceiptLine[] = [
    { text: slip.business, align: 'center', big: true },
    { text: t('Refund slip'), align: 'center', bold: true },
    { text: `${t('Return')} ${ltr(slip.number)}`, align: 'center' },
    { text: language.value === 'ar' ? `\u2068${written}\u2069` : written, align: 'center' },
    { text: `${t('Receipt')} ${ltr(slip.view.invoice.number)}`, align: 'center' },
  ];
  const client = slip.view.invoice.client;
  if (client && client !== WALK_IN) rows.push({ text: `${t('Customer')}: ${client}`, align: 'center' });
  rows.push({ text: '', rule: true });
  for (const line of slip.view.lines) {
    const quantity = quantityToSend(line, slip.qty[line.invoice_item_id] ?? 0);
    if (quantity <= 0) continue;
    rows.push({ text: line.name, bold: true });
    rows.push({
      text: `  ${ltr(`${String(quantity)} × ${formatMoney(line.unit_price)}`)}`,
      right: formatMoney(quantity * line.unit_price),
    });
  }
  rows.push({ text: '', rule: true });
  const currency = slip.currency ? ` ${slip.currency}` : '';
  rows.push({ text: t('Refunded'), right: formatMoney(slip.total) + currency, bold: true, big: true });
  rows.push({ text: t('Refunded as'), right: slip.method });
  if (slip.reason) rows.push({ text: `${t('Reason')}: ${slip.reason}` });
  rows.push({ text: '', rule: true });
  return rows;
}
