import { describe, expect, it } from 'vitest';
import { foldSearchText } from './fold';

describe('foldSearchText', () => {
  it.each<[string, string, string]>([
    ['hamza above and below', 'أحمد إبراهيم', 'احمد ابراهيم'],
    ['madda and wasla', 'آمنة ٱلله', 'امنة الله'],
    ['alef maqsura meets yeh', 'مستشفى', 'مستشفي'],
    ['Persian yeh', 'علی', 'علي'],
    ['teh marbuta stays', 'فاطمة', 'فاطمة'],
    ['tashkeel removed', 'مُحَمَّدٌ', 'محمد'],
    ['superscript alef removed', 'هٰذا', 'هذا'],
    ['tatweel removed', 'ســـلام', 'سلام'],
    ['Latin case', 'Coca-COLA Zero', 'coca-cola zero'],
    ['non-ASCII Latin case', 'ÉCLAIR Äpfel', 'éclair äpfel'],
    ['presentation forms and lam-alef ligature', '\uFEB3\uFEFB\uFEE1', 'سلام'],
    ['decomposed hamza composes, then folds', 'ا\u0654حمد', 'احمد'],
    ['Arabic-Indic and Persian digits', 'SKU-٠١٢٣ ۴۵۶', 'sku-0123 456'],
    ['joiners and direction marks', '\u200Fأحمد\u200C\u200E', 'احمد'],
    ['whitespace collapsed and trimmed', '  زيت \t  زيتون \n', 'زيت زيتون'],
    ['empty', '', ''],
  ])('%s', (_name, input, folded) => {
    expect(foldSearchText(input)).toBe(folded);
  });

  it('lets a folded needle find folded stored text either way round', () => {
    const stored = ['أحمد', 'إسماعيل', 'مصطفى', 'Milk 1L'];
    const hay = stored.map(foldSearchText);
    for (const [needle, hit] of [
      ['احمد', 0],
      ['اسماعيل', 1],
      ['مصطفي', 2],
      ['milk 1l', 3],
      ['MILK', 3],
    ] as const) {
      expect(hay.findIndex((h) => h.includes(foldSearchText(needle)))).toBe(hit);
    }
  });

  it('is idempotent', () => {
    const s = 'أَحْمَدُ ـ Ïlé مستشفى ٣';
    expect(foldSearchText(foldSearchText(s))).toBe(foldSearchText(s));
  });
});
