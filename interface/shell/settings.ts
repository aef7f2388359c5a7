import type { Locale } from './locale';
import { openKvStore } from './stores';

declare global {
  interface ImportMetaEnv {
    /** Host of the back office's public API, fixed when the interface is built. */
    readonly VITE_BACKOFFICE_HOST?: string;
  }
}

export type PaperWidth = 58 | 80;

export interface TcpPrinterSetting {
  kind: 'tcp';
  /** Host name or IP address. */
  host: string;
  port: number;
  width: PaperWidth;
}

export interface SerialPrinterSetting {
  kind: 'serial';
  /** Port name as the serial-port list gives it. */
  port: string;
  baudRate: number;
  width: PaperWidth;
}

export type PrinterSetting = { kind: 'none' } | TcpPrinterSetting | SerialPrinterSetting;

/** The till's local settings. A stored record may carry further fields; they are kept. */
export interface PosSettings {
  /** Base address of every back-office call, ending in the API path. */
  serverUrl: string;
  locale: Locale;
  /** The workspace locks after this many minutes without input. */
  idleLockMinutes: number;
  /** The name the till gives itself; empty for the machine's host name. */
  deviceName: string;
  printer: PrinterSetting;
}

const apiPath = '/api/v1';

const backOfficeHost = import.meta.env.VITE_BACKOFFICE_HOST || 'cloud.vorn.kz';

export const defaultSettings: Readonly<PosSettings> = Object.freeze({
  serverUrl: `https://${backOfficeHost}${apiPath}`,
  locale: 'ru',
  idleLockMinutes: 30,
  deviceName: '',
  printer: Object.freeze({ kind: 'none' }),
});

/** What a window holds until its first load: the defaults without an address. */
export const initialSettings: Readonly<PosSettings> = Object.freeze({
  ...defaultSettings,
  serverUrl: '',
});

const settingsFile = 'pos-settings.json';
const settingsKey = 'settings';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The stored settings over the defaults. A stored printer is taken whole (a
 * missing or null one is no printer); fields the record does not define are
 * kept as stored.
 */
export async function loadSettings(): Promise<PosSettings> {
  const store = await openKvStore(settingsFile);
  const stored = await store.get(settingsKey);
  const record = isRecord(stored) ? stored : {};
  return {
    ...defaultSettings,
    ...record,
    printer: (record.printer as PrinterSetting | null | undefined) ?? { kind: 'none' },
  } as PosSettings;
}

/** Lays `patch` over the current settings, stores the whole record and returns it. */
export async function saveSettings(patch: Partial<PosSettings>): Promise<PosSettings> {
  const store = await openKvStore(settingsFile);
  const settings = { ...(await loadSettings()), ...patch };
  await store.set(settingsKey, settings);
  return settings;
}

/** The address without one trailing "/api/v1" or "/api/v1/". */
export function stripApiPath(address: string): string {
  for (const ending of [`${apiPath}/`, apiPath]) {
    if (address.endsWith(ending)) return address.slice(0, -ending.length);
  }
  return address;
}
