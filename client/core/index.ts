// Plain TypeScript shared by every layer: exact money, document totals,
// time-ordered ids, search folding. No Vue, no I/O.
export { foldSearchText } from './fold';
export { discountOf, documentTotals, type DiscountType, type DocumentTotals, type PricedLine } from './document-totals';
export { currencyDigits, formatAmount, formatMoney, parseScaled, roundCents } from './money';
export { uuidv7 } from './uuid';
