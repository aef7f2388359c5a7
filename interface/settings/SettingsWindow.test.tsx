import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PosSession } from '../api/session';
import { testSession as session } from '../api/testSession';
import { shellDictionary } from '../i18n';
import { installFakeShell, removeFakeShell, type FakeShell } from '../shell/fakeShell';
import type { LauncherState } from '../shell/launcher';
import { defaultSettings, type PosSettings } from '../shell/settings';
import { SettingsWindow } from './SettingsWindow';

const ru = shellDictionary.ru.settings;

// One shell for the whole file: the page keeps its store openings for its life.
let shell: FakeShell;
let ports: string[] | null = [];
let printFailure: unknown = null;

function launcherWith(
  settings: Partial<PosSettings>,
  signedIn: PosSession | null = null,
): LauncherState<PosSession> {
  return {
    ready: true,
    settings: { ...defaultSettings, ...settings },
    session: signedIn,
    failed: false,
    reload: async () => {},
  };
}

async function open(settings: Partial<PosSettings> = {}, signedIn: PosSession | null = null) {
  render(<SettingsWindow launcher={launcherWith(settings, signedIn)} />);
  // The window asks for the device and the serial ports once it shows.
  await vi.waitFor(() => {
    expect(screen.getByTestId('pos-settings-device-id').textContent).toMatch(/device-7$/);
    expect(shell.calls('list_serial_ports')).toHaveLength(1);
  });
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement | HTMLSelectElement;
const change = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
const press = (testId: string) => fireEvent.click(screen.getByTestId(testId));
const status = () => screen.queryByTestId('pos-settings-status')?.textContent ?? null;
const stored = () => shell.files.get('pos-settings.json')?.get('settings') as PosSettings;

beforeAll(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false }));
  const printed = () => {
    if (printFailure !== null) throw printFailure;
  };
  shell = installFakeShell({
    list_serial_ports: () => {
      if (ports === null) throw 'no device tree';
      return ports;
    },
    print_escpos_tcp: printed,
    print_escpos_serial: printed,
    close_current_window: () => null,
  });
  window.__shell__ = { ...window.__shell__!, label: 'settings' };
  shell.files.set('pos-device.json', new Map([['id', 'device-7']]));
});

beforeEach(() => {
  ports = [];
  printFailure = null;
  shell.invoke.mockClear();
  shell.files.get('pos-settings.json')?.clear();
  document.documentElement.classList.remove('dark', 'light');
  localStorage.clear();
});

afterEach(() => cleanup());

afterAll(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
});

describe('the settings window', () => {
  it('starts a fresh record at every change of printer kind', async () => {
    ports = ['COM3', 'COM5'];
    await open({ printer: { kind: 'tcp', host: '10.0.0.9', port: 9200, width: 80 } });
    expect(field('pos-settings-host').value).toBe('10.0.0.9');
    change('pos-settings-printer-kind', 'serial');
    expect(field('pos-settings-serial-port').value).toBe('COM3');
    expect(field('pos-settings-baud-rate').value).toBe('9600');
    expect(field('pos-settings-width').value).toBe('58');
    change('pos-settings-printer-kind', 'tcp');
    expect(
      ['pos-settings-host', 'pos-settings-port', 'pos-settings-width'].map((id) => field(id).value),
    ).toEqual(['', '9100', '58']);
    change('pos-settings-printer-kind', 'none');
    expect(field('pos-settings-width')).toBeNull();
    expect(screen.getByTestId<HTMLButtonElement>('pos-settings-test-print').disabled).toBe(true);
  });

  it('offers a text field for the serial port when no port is listed', async () => {
    ports = null;
    await open({ printer: { kind: 'tcp', host: 'a', port: 1, width: 58 } });
    // Nobody is signed in: no releases.
    expect(screen.queryByTestId('pos-versions')).toBeNull();
    change('pos-settings-printer-kind', 'serial');
    const port = field('pos-settings-serial-port');
    expect([port.tagName, port.value, port.getAttribute('placeholder')]).toEqual([
      'INPUT',
      '',
      'COM3',
    ]);
  });

  it('keeps a stored serial port that is not listed, prints to it and saves it', async () => {
    ports = ['/dev/ttyS0'];
    const printer = { kind: 'serial', port: '/dev/ttyUSB9', baudRate: 19200, width: 80 } as const;
    await open({ printer, deviceName: 'Касса 2' });
    // The list cannot show it, and shows no other port in its place.
    expect(field('pos-settings-serial-port').value).toBe('');
    press('pos-settings-test-print');
    await vi.waitFor(() => expect(status()).toBe(ru.testPrintOk));
    const [call] = shell.calls('print_escpos_serial');
    expect([call.port, call.baudRate]).toEqual(['/dev/ttyUSB9', 19200]);
    // The device line carries the unsaved name, one "?" per Cyrillic letter.
    expect(String.fromCharCode(...(call.bytes as number[]))).toContain('Device: ????? 2\n');
    press('pos-settings-save');
    await vi.waitFor(() => expect(status()).toBe(ru.saved));
    expect(stored().printer).toEqual(printer);
  });

  it.each([
    ['a text', 'адрес printer.test:9100 не разрешился', 'адрес printer.test:9100 не разрешился'],
    [
      'an error',
      new Error('Connection refused (os error 111)'),
      'Connection refused (os error 111)',
    ],
  ])('tells a printer that refused with %s', async (_, failure, text) => {
    printFailure = failure;
    await open({ printer: { kind: 'tcp', host: '', port: 9100, width: 58 } });
    change('pos-settings-host', 'printer.test');
    change('pos-settings-port', '9101');
    press('pos-settings-test-print');
    await vi.waitFor(() => expect(status()).toBe(`Принтер не ответил: ${text}`));
    const [call] = shell.calls('print_escpos_tcp');
    expect([call.host, call.port]).toEqual(['printer.test', 9101]);
    expect(screen.getByTestId<HTMLButtonElement>('pos-settings-test-print').disabled).toBe(false);
  });

  it('switches its labels with the edited language at once, and Close stores nothing', async () => {
    await open({ locale: 'ru' }, session);
    // The releases card of a stored session follows the edited language too.
    expect(screen.getByTestId('pos-versions').textContent).toContain(
      shellDictionary.ru.updates.versions,
    );
    expect(screen.getByTestId('pos-settings-title').textContent).toBe(ru.title);
    expect(screen.getByTestId('pos-settings-device-id').textContent).toBe(
      `${ru.deviceId}: device-7`,
    );
    for (const locale of ['en', 'kk'] as const) {
      change('pos-settings-locale', locale);
      const copy = shellDictionary[locale].settings;
      expect(screen.getByTestId('pos-settings-title').textContent).toBe(copy.title);
      expect(screen.getByTestId('pos-settings-save').textContent).toBe(copy.save);
      expect(screen.getByText(copy.lockMinutes)).toBeDefined();
      expect(screen.getByTestId('pos-versions').textContent).toContain(
        shellDictionary[locale].updates.versions,
      );
    }
    press('pos-settings-close');
    await vi.waitFor(() => expect(shell.calls('close_current_window')).toHaveLength(1));
    expect(shell.calls('plugin:store|set')).toHaveLength(0);
  });

  it('saves the whole copy and the theme; a later failed save replaces the success', async () => {
    await open({ locale: 'ru' });
    change('pos-settings-device-name', '  Касса 1 ');
    change('pos-settings-lock', '0');
    expect(field('pos-settings-lock').value).toBe('30');
    change('pos-settings-lock', '-5');
    change('pos-settings-server', ' http://127.0.0.1:9/api/v1 ');
    expect(field('pos-settings-server').value).toBe('http://127.0.0.1:9/api/v1');
    change('pos-settings-theme', 'dark');
    // The theme waits for Save.
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    press('pos-settings-save');
    await vi.waitFor(() => expect(status()).toBe(ru.saved));
    expect(stored()).toEqual({
      ...defaultSettings,
      deviceName: '  Касса 1 ',
      idleLockMinutes: 1,
      serverUrl: 'http://127.0.0.1:9/api/v1',
    });
    expect(document.documentElement.classList.contains('dark')).toBe(true);

    const writes = shell.invoke.getMockImplementation()!;
    shell.invoke.mockImplementation(async (cmd, args) =>
      cmd === 'plugin:store|set' ? Promise.reject('нет места на диске') : writes(cmd, args),
    );
    change('pos-settings-theme', 'light');
    press('pos-settings-save');
    await vi.waitFor(() => expect(status()).toBe(`${ru.saveFailed}: нет места на диске`));
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(screen.getByTestId<HTMLButtonElement>('pos-settings-save').disabled).toBe(false);
    shell.invoke.mockImplementation(writes);

    // Any edit through the form clears the message.
    change('pos-settings-device-name', 'Касса 1');
    expect(status()).toBeNull();
  });
});
