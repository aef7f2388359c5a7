// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
//
// Key-value stores kept by the shell as JSON files in the per-user data
// directory. The shell holds one content per file for the whole program:
// every window that loads the same path sees a value set in another window at
// once, before the file is written. Failures reject with the shell's text as
// a plain string.

export interface StoreOptions {
  /**
   * When changes reach the file: this many milliseconds after the last change
   * of a burst; true for 100 ms (also when left out); false only on save()
   * and when the program ends. The first load of a file decides, for every
   * window.
   */
  autoSave?: number | boolean;
  /**
   * The content of a store whose file lacks these keys, and what the store
   * returns to on reset. Values in the file win. Only the first load counts.
   */
  defaults?: Record<string, unknown>;
}

export interface Store {
  /** The file name the store was loaded with. */
  readonly path: string;
  /** The shell's id of the store; the same in every window for one path. */
  readonly rid: number;
  /**
   * The value under `key`; undefined when there is no such key. A key may
   * hold null itself, which reads as null.
   */
  get<T = unknown>(key: string): Promise<T | undefined>;
  /** Any JSON value; `undefined` cannot travel and is refused by the shell. */
  set(key: string, value: unknown): Promise<void>;
  has(key: string): Promise<boolean>;
  /** Resolves with whether the key existed. */
  delete(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  /**
   * Writes the file now, after the changes this store object asked for
   * before (even those not yet answered). Resolves once the bytes are on disk
   * (file and directory synced); rejects with the shell's text when the write
   * failed, and the changes then stay unsaved: the shell logs the failure and
   * keeps trying to write them until a write succeeds.
   */
  save(): Promise<void>;
  /** Reads the file again; changes not yet written are dropped. */
  reload(): Promise<void>;
  /**
   * The name the store's file was moved aside to, in the same directory,
   * when the shell could not read it (not JSON, too large, too deep) and
   * opened the store empty; null when it read the file.
   */
  setAside(): Promise<unknown>;
}

function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return window.__shell__!.invoke(`plugin:store|${command}`, args) as Promise<T>;
}

/**
 * Opens the store kept in `path`, a plain file name such as "settings.json"
 * (no directories). A missing file opens empty and is created by the first
 * change.
 */
export async function load(path: string, options: StoreOptions = {}): Promise<Store> {
  const rid = await invoke<number>('load', { path, options });
  const call = <T>(command: string, args: Record<string, unknown> = {}) =>
    invoke<T>(command, { rid, ...args });
  // Changes sent and not yet answered: the shell runs commands side by side,
  // so save() waits for them to be taken before it asks for the write.
  const changes = new Set<Promise<unknown>>();
  const change = <T>(command: string, args: Record<string, unknown>) => {
    const sent = call<T>(command, args);
    changes.add(sent);
    const settled = () => changes.delete(sent);
    sent.then(settled, settled);
    return sent;
  };
  return {
    path,
    rid,
    async get<T>(key: string) {
      // The shell answers [value, exists]: null alone cannot tell a missing key.
      const [value, exists] = await call<[T, boolean]>('get', { key });
      return exists ? value : undefined;
    },
    set: (key, value) => change('set', { key, value }),
    has: (key) => call('has', { key }),
    delete: (key) => change('delete', { key }),
    keys: () => call('keys'),
    async save() {
      await Promise.allSettled([...changes]);
      return call<void>('save');
    },
    reload: () => call('reload'),
    setAside: () => call('set_aside'),
  };
}

export { load as loadStore };
