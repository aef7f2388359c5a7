import { isDesktopShell } from '../platform/shell';

/**
 * Every store file of the interface and the keys it holds; no other file or
 * key is ever used, and nothing lists, clears or removes a whole file.
 */
export const storeKeys = {
  'pos-settings.json': ['settings'],
  'pos-session.json': ['session', 'remembered'],
  'pos-pairing.json': ['pairing'],
  'pos-device.json': ['id'],
  'pos-updates.json': ['pending', 'installing'],
  'pos-queue.json': ['queue', 'pending', 'handled', 'kept'],
} as const;

export type StoreFile = keyof typeof storeKeys;
export type StoreKey<F extends StoreFile = StoreFile> = (typeof storeKeys)[F][number];

/**
 * The durable records of one store file. A missing key, and a key holding
 * JSON null, read as null.
 */
export interface KvStore<K extends string = string> {
  get<T = unknown>(key: K): Promise<T | null>;
  set(key: K, value: unknown): Promise<void>;
  delete(key: K): Promise<void>;
  /**
   * Writes the file now, where there is one (the shell's stores); absent
   * elsewhere. Resolves once the values set before it are on disk; rejects
   * with the shell's text when the disk refuses, and the values then stay
   * unsaved while the shell logs it and keeps trying to write them.
   */
  save?(): Promise<void>;
  /**
   * The name the file was kept under when it could not be read and the
   * store opened empty (the shell's stores); null when it was read. Absent
   * elsewhere.
   */
  setAside?(): Promise<string | null>;
}

/** The longest name of a file kept aside that is believed. */
export const setAsideNameLimit = 300;

/** The store plugin writes a file by itself this long after its last change. */
const autoSaveDelayMs = 200;

// One opening per file for the page's life: a pending opening is shared, and a
// failed one is forgotten once it has failed, so a later opening (a retry)
// asks the plugin again.
const openings = new Map<string, Promise<KvStore>>();

/** The page's one store of `file`: the shell's store plugin, or local storage in a browser. */
export function openKvStore<F extends StoreFile>(file: F): Promise<KvStore<StoreKey<F>>> {
  let opening = openings.get(file);
  if (!opening) {
    const started = isDesktopShell()
      ? openShellStore(file)
      : Promise.resolve(openBrowserStore(file));
    opening = started;
    openings.set(file, started);
    started.catch(() => {
      if (openings.get(file) === started) openings.delete(file);
    });
  }
  return opening;
}

/** A store file kept by the shell's store plugin; its page module is loaded on first use. */
export async function openShellStore(file: string): Promise<KvStore> {
  const { load } = await import('../platform/store');
  const store = await load(file, { autoSave: autoSaveDelayMs, defaults: {} });
  return {
    async get<T>(key: string): Promise<T | null> {
      return ((await store.get<T>(key)) ?? null) as T | null;
    },
    async set(key, value) {
      await store.set(key, value);
    },
    async delete(key) {
      await store.delete(key);
    },
    async save() {
      await store.save();
    },
    async setAside() {
      const name = await store.setAside();
      return typeof name === 'string' && name !== '' && name.length <= setAsideNameLimit
        ? name
        : null;
    },
  };
}

/** Local-storage item name of a key of a store file. */
export function browserItemName(file: string, key: string): string {
  return `vorn.pos.${file}.${key}`;
}

/**
 * The same records in the web view's local storage, for a plain browser. Reads
 * never fail (anything unreadable is null); writes fail as local storage does.
 */
export function openBrowserStore(file: string): KvStore {
  return {
    async get<T>(key: string): Promise<T | null> {
      try {
        const text = localStorage.getItem(browserItemName(file, key));
        return text ? (JSON.parse(text) as T | null) : null;
      } catch {
        return null;
      }
    },
    async set(key, value) {
      localStorage.setItem(browserItemName(file, key), JSON.stringify(value));
    },
    async delete(key) {
      localStorage.removeItem(browserItemName(file, key));
    },
  };
}
