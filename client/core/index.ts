// Plain TypeScript shared by every layer: exact money, document totals,
// time-ordered ids, search folding, CSV. No Vue, no I/O.
export { csvCell, csvDelimiter, decodeTextFile, parseCsv, unguardCsvCell, writeCsv, type CsvValue } from './csv';
export { foldSearchText } from './fold';
export { discountOf, documentTotals, type DiscountType, type DocumentTotals, type PricedLine } from './document-totals';
export { currencyDigits, formatAmount, formatMoney, parseScaled, roundCents } from './money';
export { uuidv7 } from './uuid';
