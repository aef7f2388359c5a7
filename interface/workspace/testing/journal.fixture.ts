// The money record's store held in memory, for tests of the flows that write it.
import type { JournalStore } from '../moneyJournal';

/** A store in memory; `failWrites` makes every save fail as a full disk does. */
export function memoryJournalStore(initial: unknown = null): JournalStore & {
  failWrites: boolean;
  saved: unknown;
} {
  const values = new Map<string, unknown>([['pending', initial]]);
  const store = {
    failWrites: false,
    saved: initial,
    async get<T>(key: string): Promise<T | null> {
      return (values.get(key) ?? null) as T | null;
    },
    async set(key: string, value: unknown) {
      values.set(key, JSON.parse(JSON.stringify(value)) as unknown);
    },
    async delete(key: string) {
      values.delete(key);
    },
    async save() {
      if (store.failWrites) throw new Error('No space left on device');
      store.saved = values.get('pending') ?? null;
    },
  };
  return store;
}
