// Search folding: one spelling for the letters people type interchangeably,
// so that a stored folded column and a folded needle meet with a plain LIKE.
// SQLite's LIKE folds only ASCII case, and Arabic is typed with several alef
// forms, a final ى for ي, and optional diacritics.
//
// Teh marbuta (ة) stays distinct from heh (ه): they are different words as
// often as they are spelling slips, and folding them would flood results.

const MAP: Record<string, string> = {
  '\u0622': '\u0627', // آ
  '\u0623': '\u0627', // أ
  '\u0625': '\u0627', // إ
  '\u0671': '\u0627', // ٱ
  '\u0649': '\u064A', // ى
  '\u06CC': '\u064A', // Persian yeh, pasted from other keyboards
};

// Tashkeel and Quranic marks, superscript alef, tatweel, and the invisible
// joiners and direction marks that copy-paste leaves in names.
const DROP = /[\u0610-\u061A\u064B-\u065F\u0670\u06D6-\u06ED\u0640\u200B-\u200F\u061C\u2066-\u2069\uFEFF]/g;
const LETTERS = /[\u0622\u0623\u0625\u0671\u0649\u06CC]/g;
const ARABIC_DIGITS = /[\u0660-\u0669\u06F0-\u06F9]/g;

/**
 * Folds text for searching: compatibility forms composed (presentation forms
 * and ligatures become letters), alef forms to ا, ى to ي, diacritics and
 * tatweel removed, Arabic-Indic digits to ASCII, letters lower-cased and
 * whitespace runs collapsed to one space and trimmed. Apply it to both the
 * stored text and the typed search.
 */
export function foldSearchText(text: string): string {
  return text
    .normalize('NFKC')
    .replace(DROP, '')
    .replace(LETTERS, (c) => MAP[c] ?? c)
    .replace(ARABIC_DIGITS, (d) => String(d.charCodeAt(0) & 0xf))
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();
}
