import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { ShellBridge } from '../platform/shell';
import {
  closeCurrentWindow,
  installUpdate,
  listSerialPorts,
  openLoginWindow,
  openMainWindow,
  openSettingsWindow,
  printEscposSerial,
  printEscposTcp,
} from './commands';

const receipt = Uint8Array.of(0x1b, 0x40, 0xd0, 0x9a, 0x0a);
const receiptNumbers = [0x1b, 0x40, 0xd0, 0x9a, 0x0a];

describe('inside the shell', () => {
  let invoke: Mock<ShellBridge['invoke']>;

  beforeEach(() => {
    invoke = vi.fn();
    window.__shell__ = { label: 'main', invoke, listen: vi.fn() } as ShellBridge;
  });

  afterEach(() => {
    delete window.__shell__;
  });

  it.each([
    ['openMainWindow', () => openMainWindow(), 'open_main_window', undefined],
    ['openLoginWindow', () => openLoginWindow(), 'open_login_window', undefined],
    ['openSettingsWindow', () => openSettingsWindow(), 'open_settings_window', undefined],
    ['closeCurrentWindow', () => closeCurrentWindow(), 'close_current_window', undefined],
    ['listSerialPorts', () => listSerialPorts(), 'list_serial_ports', undefined],
    [
      'printEscposTcp',
      () => printEscposTcp('printer.local', 9100, receipt),
      'print_escpos_tcp',
      { host: 'printer.local', port: 9100, bytes: receiptNumbers },
    ],
    [
      'printEscposSerial',
      () => printEscposSerial('/dev/ttyUSB0', 19200, receipt),
      'print_escpos_serial',
      { port: '/dev/ttyUSB0', baudRate: 19200, bytes: receiptNumbers },
    ],
    [
      'installUpdate',
      () => installUpdate('app://localhost/update.json'),
      'install_update',
      { manifestUrl: 'app://localhost/update.json' },
    ],
  ])('%s sends %s and passes results and failures through', async (_, call, name, args) => {
    invoke.mockResolvedValueOnce(true);
    await call();
    expect(invoke).toHaveBeenCalledExactlyOnceWith(name, args);
    // The channel carries JSON: bytes must travel as a plain array of numbers.
    if (args && 'bytes' in args) expect(Array.isArray(invoke.mock.calls[0][1]?.bytes)).toBe(true);

    invoke.mockRejectedValueOnce('Команда не выполнена');
    await expect(call()).rejects.toBe('Команда не выполнена');
  });

  it.each([
    ['listSerialPorts', () => listSerialPorts(), ['/dev/ttyS0', '/dev/ttyUSB0']],
    ['installUpdate', () => installUpdate('app://localhost/update.json'), false],
  ])('%s resolves with the value the shell returns', async (_, call, value) => {
    invoke.mockResolvedValueOnce(value);
    await expect(call()).resolves.toEqual(value);
  });
});

describe('in a browser', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('has no serial ports', async () => {
    await expect(listSerialPorts()).resolves.toEqual([]);
  });

  it('refuses to install updates', async () => {
    await expect(installUpdate('app://localhost/update.json')).rejects.toThrow(
      new Error('Установка доступна только в приложении'),
    );
  });

  it.each([
    ['printEscposTcp', () => printEscposTcp('printer.local', 9100, receipt)],
    ['printEscposSerial', () => printEscposSerial('/dev/ttyUSB0', 19200, receipt)],
  ])('%s fails for want of the channel', async (_, call) => {
    await expect(call()).rejects.toBeInstanceOf(TypeError);
  });

  it('opens settings in a named popup', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openSettingsWindow();
    expect(open).toHaveBeenCalledExactlyOnceWith(
      '/?window=settings',
      'vorn-pos-settings',
      'width=760,height=720',
    );
  });

  it('closes the window', async () => {
    const close = vi.spyOn(window, 'close').mockReturnValue();
    await closeCurrentWindow();
    expect(close).toHaveBeenCalledOnce();
  });

  it.each([
    ['openMainWindow', () => openMainWindow(), '?window=main'],
    ['openLoginWindow', () => openLoginWindow(), '?window=login'],
  ])('%s navigates to %s', async (_, call, search) => {
    const fakeLocation = { pathname: '/', search: '' };
    vi.stubGlobal('location', fakeLocation);
    await call();
    expect(fakeLocation.search).toBe(search);
  });
});
