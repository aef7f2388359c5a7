import { afterEach, describe, expect, it } from 'vitest';
import { setUiLocale, supportedLocales } from '../i18n';
import { uiKitDictionary, uiText } from './dictionary';

describe('the kit dictionary', () => {
  it('has the same four keys in every language, none blank', () => {
    expect(Object.keys(uiKitDictionary)).toEqual([...supportedLocales]);
    const keys = Object.keys(uiKitDictionary.ru);
    expect(keys).toHaveLength(4);
    for (const locale of supportedLocales) {
      expect(Object.keys(uiKitDictionary[locale])).toEqual(keys);
      for (const text of Object.values(uiKitDictionary[locale])) expect(text.trim()).not.toBe('');
    }
  });
});

describe('uiText', () => {
  afterEach(() => {
    setUiLocale('');
    window.history.replaceState(null, '', '/');
  });

  it('speaks Russian on a plain page with no language set', () => {
    expect(uiText('loading')).toBe('Загрузка');
  });

  it('takes the language set for the page, then a given one that normalises', () => {
    setUiLocale('kk');
    expect(uiText('menu')).toBe('Мәзір');
    expect(uiText('menu', 'eng')).toBe('Menu');
    expect(uiText('menu', 'de')).toBe('Мәзір');
  });

  it('falls back to the first segment of the page address', () => {
    window.history.replaceState(null, '', '/en/settings');
    expect(uiText('close')).toBe('Close');
    window.history.replaceState(null, '', '/EN/settings');
    expect(uiText('close')).toBe('Закрыть');
  });
});
