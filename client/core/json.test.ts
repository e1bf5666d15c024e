import { describe, expect, it } from 'vitest';
import { jsonList, jsonObject, parseJson } from './json';

describe('stored JSON', () => {
  it.each([
    ['[1,2]', [1, 2], [1, 2], {}],
    ['{"a":1}', { a: 1 }, [], { a: 1 }],
    ['{broken', 'fallback', [], {}],
    ['', 'fallback', [], {}],
    [null, 'fallback', [], {}],
    ['null', null, [], {}],
  ])('%j parses to %j, as a list %j, as an object %j', (text, value, list, object) => {
    expect(parseJson(text, 'fallback')).toEqual(value);
    expect(jsonList(text)).toEqual(list);
    expect(jsonObject(text)).toEqual(object);
  });

  it('takes a list already parsed as it is', () => {
    expect(jsonList([{ name: 'Pen' }])).toEqual([{ name: 'Pen' }]);
  });
});
