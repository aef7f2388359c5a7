// The money record's store held in memory, for tests of the flows that write it.
import type { JournalSale, JournalStore } from '../money';

/** A cash sale of one tea in the record, as the payment flow writes it. */
export const recordedSale: JournalSale = {
  kind: 'sale',
  id: 'sh1:1:1',
  body: {
    items: [{ productId: 'tea', quantity: 1 }],
    payments: [{ kind: 'cash', amount: 500 }],
    cashTendered: 500,
    idempotencyKey: 'sh1:1:1',
  },
  total: 500,
  createdAt: '2026-12-17T10:00:00.000Z',
};

/**
 * A store in memory. Like the shell's store it holds one content, which `set`
 * changes at once and `save` writes to "disk" (`saved`, and `savedKept` for
 * the kept record). `failWrites` makes
 * every save fail as a full disk does: the content stays unsaved, and a later
 * save writes it, as the shell's store does by itself. `failReads` reads fail
 * before reads work.
 */
export function memoryJournalStore(initial: unknown = null): JournalStore & {
  failWrites: boolean;
  failReads: number;
  saved: unknown;
  savedKept: unknown;
  save(): Promise<void>;
} {
  const values = new Map<string, unknown>([['pending', initial]]);
  const store = {
    failWrites: false,
    failReads: 0,
    saved: initial,
    savedKept: null as unknown,
    async get<T>(key: string): Promise<T | null> {
      if (store.failReads > 0) {
        store.failReads -= 1;
        throw new Error('Input/output error');
      }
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
      store.savedKept = values.get('kept') ?? null;
    },
  };
  return store;
}
