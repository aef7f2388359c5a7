import { isDesktopShell } from '../platform/shell';

type CoreModule = typeof import('../platform/core');

let core: CoreModule | undefined;

/** Calls a native command; the channel's module is loaded on first use. */
export async function invokeCommand<T = unknown>(
  name: string,
  args?: Record<string, unknown>,
): Promise<T> {
  core ??= await import('../platform/core');
  return (await core.invoke(name, args)) as T;
}

export async function openMainWindow(): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand('open_main_window');
    return;
  }
  location.search = '?window=main';
}

export async function openLoginWindow(): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand('open_login_window');
    return;
  }
  location.search = '?window=login';
}

export async function openSettingsWindow(): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand('open_settings_window');
    return;
  }
  window.open(location.pathname + '?window=settings', 'vorn-pos-settings', 'width=760,height=720');
}

export async function closeCurrentWindow(): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand('close_current_window');
    return;
  }
  window.close();
}

/** Serial ports the shell can print to; a plain browser has none. */
export async function listSerialPorts(): Promise<string[]> {
  if (isDesktopShell()) return invokeCommand<string[]>('list_serial_ports');
  return [];
}

// The print commands exist only in the shell; in a plain browser the call
// fails because the channel is missing.

export function printEscposTcp(host: string, port: number, bytes: Uint8Array): Promise<void> {
  return invokeCommand<void>('print_escpos_tcp', { host, port, bytes: Array.from(bytes) });
}

export function printEscposSerial(
  port: string,
  baudRate: number,
  bytes: Uint8Array,
): Promise<void> {
  return invokeCommand<void>('print_escpos_serial', { port, baudRate, bytes: Array.from(bytes) });
}

/**
 * Asks the shell to install the update described by the manifest at
 * `manifestUrl`. Whatever the page must do before the shell takes over goes
 * between the check and the command.
 */
export async function installUpdate(manifestUrl: string): Promise<boolean> {
  if (!isDesktopShell()) throw new Error('Установка доступна только в приложении');
  return invokeCommand<boolean>('install_update', { manifestUrl });
}
