import { isDesktopShell } from '../platform/shell';
import { openKvStore } from './stores';

/** The build number of this release of the interface. */
export const buildNumber = 3;

/** How the till introduces itself to the back office; members in the order sent. */
export interface DeviceDescriptor {
  id: string;
  name: string;
  platform: string;
  arch: string;
  model: null;
  appVersion: string;
  buildNumber: number;
}

/** What the shell reports about the machine and the application. */
export interface PlatformInfo {
  hostname: string;
  platform: string;
  arch: string;
  version: string;
}

const knownPlatforms = new Set(['windows', 'android', 'macos']);

const browserPlatform: Readonly<PlatformInfo> = Object.freeze({
  hostname: '',
  platform: 'linux',
  arch: 'x86_64',
  version: '0.0.0-dev',
});

/**
 * The machine and application as the shell reports them; fixed values in a
 * plain browser. The host name is asked before the version.
 */
export async function readPlatformInfo(): Promise<PlatformInfo> {
  if (!isDesktopShell()) return { ...browserPlatform };
  const [os, app] = await Promise.all([import('../platform/os'), import('../platform/app')]);
  const platform = os.platform();
  const arch = os.arch();
  const hostname = (await os.hostname()) ?? '';
  const version = await app.getVersion();
  return {
    hostname,
    platform: knownPlatforms.has(platform) ? platform : 'linux',
    arch,
    version,
  };
}

/** A random version 4 UUID in its lower-case 36-character form. */
function randomUuid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// While one call is reading or making the identifier, others in this page wait
// for it, so two overlapping first calls keep one identifier, not two.
let pendingId: Promise<string> | undefined;

function deviceId(): Promise<string> {
  pendingId ??= (async () => {
    const store = await openKvStore('pos-device.json');
    const stored = await store.get('id');
    if (typeof stored === 'string' && stored !== '') return stored;
    const id = randomUuid();
    await store.set('id', id);
    return id;
  })().finally(() => {
    pendingId = undefined;
  });
  return pendingId;
}

/**
 * The device descriptor: the stored identifier (made and stored on first
 * use), the trimmed `deviceName`, else the host name, else "Касса", and the
 * platform data read afresh.
 */
export async function describeDevice(deviceName?: string | null): Promise<DeviceDescriptor> {
  const id = await deviceId();
  const info = await readPlatformInfo();
  const name = (deviceName ?? '').trim() || info.hostname || 'Касса';
  return {
    id,
    name,
    platform: info.platform,
    arch: info.arch,
    model: null,
    appVersion: info.version,
    buildNumber,
  };
}
