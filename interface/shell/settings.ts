import { isLocale, type Locale } from './locale';
import { plainObject } from './plainObject';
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

type MemberType = 'text' | 'number';

function hasType(value: unknown, type: MemberType): boolean {
  return type === 'text' ? typeof value === 'string' : Number.isFinite(value);
}

/** The members of each printer kind with their types. */
const printerMembers: Record<PrinterSetting['kind'], Record<string, MemberType>> = {
  none: {},
  tcp: { host: 'text', port: 'number', width: 'number' },
  serial: { port: 'text', baudRate: 'number', width: 'number' },
};

/**
 * A stored printer, taken whole: a member of the wrong type is left out like
 * a missing one (no starting value is filled in). Anything that is not a
 * record of a known kind is no printer.
 */
function readPrinter(value: unknown): PrinterSetting {
  const record = plainObject(value);
  const kind = record?.kind;
  if (!record || (kind !== 'none' && kind !== 'tcp' && kind !== 'serial')) return { kind: 'none' };
  const printer: Record<string, unknown> = { ...record };
  for (const [member, type] of Object.entries(printerMembers[kind])) {
    if (Object.hasOwn(printer, member) && !hasType(printer[member], type)) delete printer[member];
  }
  // Every member it names has its type; a missing one stays missing.
  return printer as unknown as PrinterSetting;
}

/**
 * The stored settings over the defaults, member by member: a member of the
 * wrong type counts as missing and gives the default. A stored printer is
 * taken whole (a missing or unreadable one is no printer); fields the record
 * does not define are kept as stored.
 */
export async function loadSettings(): Promise<PosSettings> {
  const store = await openKvStore(settingsFile);
  const record = plainObject(await store.get(settingsKey)) ?? {};
  const { serverUrl, locale, idleLockMinutes, deviceName } = record;
  return {
    ...defaultSettings,
    ...record,
    serverUrl: typeof serverUrl === 'string' ? serverUrl : defaultSettings.serverUrl,
    locale: isLocale(locale) ? locale : defaultSettings.locale,
    idleLockMinutes:
      typeof idleLockMinutes === 'number' && Number.isFinite(idleLockMinutes)
        ? idleLockMinutes
        : defaultSettings.idleLockMinutes,
    deviceName: typeof deviceName === 'string' ? deviceName : defaultSettings.deviceName,
    printer: readPrinter(record.printer),
  };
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
