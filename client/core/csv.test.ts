import { describe, expect, it } from 'vitest';
import { csvCell, csvDelimiter, decodeTextFile, parseCsv, unguardCsvCell, writeCsv } from './csv';

describe('csvCell', () => {
  it.each<[string | number | null, string]>([
    ['Milk', 'Milk'],
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+20', "'+20"],
    ['-x', "'-x"],
    ['@home', "'@home"],
    ['\tTab', "'\tTab"],
    ['=a,b', `"'=a,b"`],
    ['a,b', '"a,b"'],
    ['a;b', '"a;b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\rhere', '"cr\rhere"'],
    ['حليب، كامل', 'حليب، كامل'],
    [-3, '-3'],
    [0.1 + 0.2, '0.30000000000000004'],
    [12.5, '12.5'],
    [null, ''],
  ])('%j', (value, cell) => expect(csvCell(value)).toBe(cell));
});

describe('parseCsv', () => {
  it.each<[string, string, string[][]]>([
    [
      'CR LF, LF and CR line ends',
      'a,b\r\n1,2\n3,4\r5,6',
      [
        ['a', 'b'],
        ['1', '2'],
        ['3', '4'],
        ['5', '6'],
      ],
    ],
    ['a last line without a break counts; a trailing break adds no row', 'a\n1\n', [['a'], ['1']]],
    [
      'quotes, doubled quotes, delimiters and breaks inside',
      'n,x\n"a,b","say ""hi""\r\nok"\n',
      [
        ['n', 'x'],
        ['a,b', 'say "hi"\r\nok'],
      ],
    ],
    ['a quote in mid-cell opens a stretch', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['empty cells kept', ',,\n', [['', '', '']]],
    ['BOM dropped', '\uFEFFname\nx', [['name'], ['x']]],
    [
      'semicolon files',
      'name;sku;price\n"a;b";S1;2,5',
      [
        ['name', 'sku', 'price'],
        ['a;b', 'S1', '2,5'],
      ],
    ],
  ])('%s', (_, text, rows) => expect(parseCsv(text)).toEqual(rows));

  it('picks the delimiter from the first line only', () => {
    expect(csvDelimiter('a;b;c\n1,2,3,4,5')).toBe(';');
    expect(csvDelimiter('a,b;c')).toBe(',');
    expect(csvDelimiter('a;b')).toBe(';');
  });

  it('reads back what it writes, guards removed', () => {
    const values = ['=1+1', 'a,b', 'a;b', '"q"', 'x\r\ny', 'أحمد، الخبز', '-5 كغ', '@x', 'plain'];
    const text = writeCsv(
      ['v', 'n'],
      values.map((v, i) => [v, 4 - i]),
    );
    expect(text.startsWith('\uFEFFv,n\r\n')).toBe(true);
    const rows = parseCsv(text).slice(1);
    expect(rows.map((r) => unguardCsvCell(r[0]!))).toEqual(values);
    expect(rows.map((r) => Number(r[1]))).toEqual(values.map((_, i) => 4 - i));
  });
});

describe('decodeTextFile', () => {
  it('reads UTF-8, and Windows-1256 when the bytes are not UTF-8', () => {
    const utf8 = new TextEncoder().encode('\uFEFFname\nخبز');
    expect(decodeTextFile(utf8)).toEqual({ text: '\uFEFFname\nخبز', encoding: 'utf-8' });
    // "خبز" as an Arabic Windows Excel saves it.
    const cp1256 = new Uint8Array([0x6e, 0x61, 0x6d, 0x65, 0x0a, 0xce, 0xc8, 0xd2]);
    expect(decodeTextFile(cp1256)).toEqual({ text: 'name\nخبز', encoding: 'windows-1256' });
  });
});
