// The sections the signed-in user may open, as the app's module registry
// says; the overview lists them as shortcuts but cannot read the registry.

export interface Section {
  key: string;
  label: string;
  /** The route's icon name, when the module has a route. */
  icon: string;
}

let provided: () => Section[] = () => [];

/** The app hands the overview its list of visible sections, once at start-up. */
export function provideOverviewSections(sections: () => Section[]): void {
  provided = sections;
}

export const visibleSections = (): Section[] => provided();

const GLYPHS: Readonly<Record<string, string>> = {
  dashboard: '📊',
  home: '🏠',
  pos: '🛒',
  invoices: '🧾',
  expenses: '💸',
  treasury: '🏦',
  quotes: '📄',
  ledger: '📒',
  payables: '📤',
  clients: '👥',
  products: '📦',
  notes: '📝',
  sync: '🔄',
  tasks: '✅',
  chat: '💬',
  mail: '✉️',
};

/** A glyph for a section's card. */
export const sectionGlyph = (key: string): string => GLYPHS[key] ?? '•';
