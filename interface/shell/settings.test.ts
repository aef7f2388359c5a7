import { afterEach, describe, expect, it } from 'vitest';
import {
  defaultSettings,
  initialSettings,
  loadSettings,
  saveSettings,
  stripApiPath,
  type PosSettings,
} from './settings';

const item = 'vorn.pos.pos-settings.json.settings';
const stored = () => JSON.parse(localStorage.getItem(item)!) as Record<string, unknown>;

afterEach(() => {
  localStorage.clear();
});

it('defaults to the back office over https at its API path, in Russian, with no printer', () => {
  expect(defaultSettings.serverUrl).toMatch(/^https:\/\/[a-z0-9.-]+\/api\/v1$/);
  expect(defaultSettings).toEqual({
    serverUrl: defaultSettings.serverUrl,
    locale: 'ru',
    idleLockMinutes: 30,
    deviceName: '',
    printer: { kind: 'none' },
  });
  expect(initialSettings).toEqual({ ...defaultSettings, serverUrl: '' });
});

describe('loadSettings', () => {
  const defaults: PosSettings = { ...defaultSettings, printer: { kind: 'none' } };
  const tcpWithoutPort = { kind: 'tcp', host: '10.0.0.5', width: 80 };

  it.each([
    ['no record', undefined, defaults],
    ['an unreadable record', 'not json', defaults],
    ['a record that is not an object', '"kk"', defaults],
    ['only a locale', { locale: 'kk' }, { ...defaults, locale: 'kk' }],
    ['a null printer', { printer: null }, defaults],
    ['no printer', { deviceName: 'Касса 2' }, { ...defaults, deviceName: 'Касса 2' }],
    [
      'a tcp printer without port',
      { printer: tcpWithoutPort },
      { ...defaults, printer: tcpWithoutPort },
    ],
    ['a field of its own', { drawer: { kick: true } }, { ...defaults, drawer: { kick: true } }],
    [
      'members of the wrong type, each replaced by its default',
      { serverUrl: null, locale: 'de', idleLockMinutes: '10', deviceName: 7, drawer: 1 },
      { ...defaults, drawer: 1 },
    ],
    [
      'a numeric address and a list for a name',
      { serverUrl: 8080, deviceName: ['Касса'], locale: 'en', idleLockMinutes: 5 },
      { ...defaults, locale: 'en', idleLockMinutes: 5 },
    ],
    ['a printer that is a text', { printer: 'tcp' }, defaults],
    ['a printer of an unknown kind', { printer: { kind: 'usb', port: 1 } }, defaults],
    [
      'a printer whose members have the wrong type, those left out',
      { printer: { kind: 'tcp', host: 5, port: '9100', width: 80, cut: true } },
      { ...defaults, printer: { kind: 'tcp', width: 80, cut: true } },
    ],
    [
      'a serial printer',
      { printer: { kind: 'serial', port: '/dev/ttyUSB0', baudRate: null, width: 58 } },
      { ...defaults, printer: { kind: 'serial', port: '/dev/ttyUSB0', width: 58 } },
    ],
  ])('%s', async (_, record, expected) => {
    if (record !== undefined) {
      localStorage.setItem(item, typeof record === 'string' ? record : JSON.stringify(record));
    }
    expect(await loadSettings()).toEqual(expected);
  });
});

describe('saveSettings', () => {
  it('stores the whole record with the patch laid over what was stored', async () => {
    localStorage.setItem(item, JSON.stringify({ locale: 'kk', drawer: { kick: true } }));
    const saved = await saveSettings({ deviceName: 'Касса 2' });
    expect(stored()).toEqual({
      ...defaultSettings,
      locale: 'kk',
      deviceName: 'Касса 2',
      drawer: { kick: true },
    });
    expect(saved).toEqual(stored());
    expect(await loadSettings()).toEqual(saved);
  });

  it('replaces the printer whole', async () => {
    await saveSettings({ printer: { kind: 'tcp', host: 'printer.local', port: 9100, width: 58 } });
    await saveSettings({ printer: { kind: 'serial', port: 'COM3', baudRate: 9600, width: 80 } });
    expect(stored().printer).toEqual({ kind: 'serial', port: 'COM3', baudRate: 9600, width: 80 });
  });
});

describe('stripApiPath', () => {
  it.each([
    ['https://cloud.example.kz/api/v1', 'https://cloud.example.kz'],
    ['https://cloud.example.kz/api/v1/', 'https://cloud.example.kz'],
    ['http://127.0.0.1:8080/api/v1/api/v1', 'http://127.0.0.1:8080/api/v1'],
    ['https://cloud.example.kz/api/v1/pos', 'https://cloud.example.kz/api/v1/pos'],
    ['https://cloud.example.kz/API/V1', 'https://cloud.example.kz/API/V1'],
    ['https://cloud.example.kz/api/v2', 'https://cloud.example.kz/api/v2'],
    ['', ''],
  ])('%j → %j', (address, expected) => {
    expect(stripApiPath(address)).toBe(expected);
  });
});
