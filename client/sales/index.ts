// Selling: the till, receipts, shifts and the daily close, invoices and
// quotations, returns, the kiosk.
export { documents, provideDocumentsSyncPort } from './documents';
export { returns } from './returns';
export { shifts } from './shifts';
export { AVAILABLE_STOCK, provideTillSyncPort, till, TILL_KEYS } from './till';
export { DailyClosePanel } from './daily-close';
