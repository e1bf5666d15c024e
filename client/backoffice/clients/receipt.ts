// The text receipt of a customer's payment, for sharing.
import { formatMoney } from '../../core';

export interface PaymentReceipt {
  company: string;
  customer: string;
  amount: number;
  currency: string;
  method: string;
  /** What the group still owes after the payment (never shown below zero). */
  left: number;
  digits?: number;
  at?: Date;
}

/** The receipt's lines joined by line feeds, in the interface language through `t`. */
export function paymentReceiptText(receipt: PaymentReceipt, t: (key: string) => string): string {
  const digits = receipt.digits ?? 2;
  const left = formatMoney(Math.max(0, receipt.left), digits);
  return [
    `*${receipt.company}*`,
    `${t('Payment received from')} ${receipt.customer}`,
    `${t('Amount')}: ${formatMoney(receipt.amount, digits)} ${receipt.currency} (${t(`pay.${receipt.method}`)})`,
    `${t('Remaining balance')}: ${left} ${receipt.currency}`,
    (receipt.at ?? new Date()).toLocaleString(),
    t('Thank you!'),
  ].join('\n');
}
