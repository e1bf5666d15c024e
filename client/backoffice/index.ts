// The back office: clients and their accounts, products and stock,
// expenses, payables, treasury, the owner's overview, notes.
export { clients, provideClientsSyncPort } from './clients';
export { expenses } from './expenses';
export { notes, provideNotesSyncPort } from './notes';
export { overview, provideOverviewSections, type Section } from './overview';
export { payables, providePayablesSyncPort } from './payables';
export { products, provideProductsSyncPort } from './products';
export { treasury } from './treasury';
