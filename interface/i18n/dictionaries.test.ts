import { describe, expect, it } from 'vitest';
import { supportedLocales, type Locale } from './locale';
import { posDictionary } from './posDictionary';
import { shellDictionary } from './shellDictionary';

type Table = { readonly [key: string]: string | Table };

/** Every text of a table under its dotted key, e.g. "payment.kinds.cash". */
function flatten(table: Table, prefix = ''): Map<string, string> {
  const texts = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    const path = prefix + key;
    if (typeof value === 'string') texts.set(path, value);
    else for (const entry of flatten(value, `${path}.`)) texts.set(...entry);
  }
  return texts;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]);

describe.each([
  { name: 'launcher', dictionary: shellDictionary as Record<Locale, Table>, keys: 76 },
  { name: 'workspace', dictionary: posDictionary as Record<Locale, Table>, keys: 232 },
])('the $name dictionary', ({ dictionary, keys }) => {
  const russian = flatten(dictionary.ru);

  it(`has ${keys} keys, the same in every language`, () => {
    expect(Object.keys(dictionary)).toEqual([...supportedLocales]);
    expect(russian.size).toBe(keys);
    for (const locale of supportedLocales) {
      expect([...flatten(dictionary[locale]).keys()]).toEqual([...russian.keys()]);
    }
  });

  it('has no blank text, and per key the same single placeholder in every language', () => {
    for (const locale of supportedLocales) {
      for (const [key, text] of flatten(dictionary[locale])) {
        expect(text.trim(), `${locale} ${key}`).not.toBe('');
        const names = placeholders(text);
        expect(names.length, `${locale} ${key}`).toBeLessThanOrEqual(1);
        expect(names, `${locale} ${key}`).toEqual(placeholders(russian.get(key)!));
      }
    }
  });
});
