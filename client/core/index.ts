// Plain TypeScript shared by every layer: exact money, document totals,
// local days, stored JSON, time-ordered ids, search folding, CSV. No Vue, no I/O.
export { csvCell, csvDelimiter, decodeTextFile, parseCsv, unguardCsvCell, writeCsv, type CsvValue } from './csv';
export {
  addDays,
  daysBetween,
  daysUpTo,
  localDay,
  localDayOf,
  monthStartOf,
  noonOf,
  relativeTime,
  utcDatesAround,
  type RelativeTime,
} from './dates';
export { foldSearchText } from './fold';
export { jsonList, jsonObject, parseJson } from './json';
export { discountOf, documentTotals, type DiscountType, type DocumentTotals, type PricedLine } from './document-totals';
export { currencyDigits, formatAmount, formatMoney, parseScaled, roundCents } from './money';
export { uuidv7 } from './uuid';
