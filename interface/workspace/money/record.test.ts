import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  JournalWriteError,
  MoneyJournal,
  readJournal,
  type JournalEntry,
  type JournalProvider,
} from './record';
import { memoryJournalStore, recordedSale } from '../testing/journal.fixture';

const sale: JournalEntry = recordedSale;
const provider: JournalProvider = {
  kind: 'provider',
  id: 'qr:pay-1',
  payment: {
    paymentId: 'pay-1',
    orderId: 'ord-1',
    amount: 900,
    paid: true,
    qrValue: '',
    providerKey: 'kaspi',
  },
  sale: {
    orderId: 'ord-1',
    items: [{ productId: 'tea', quantity: 1 }],
    payments: [{ kind: 'mobile', amount: 900 }],
    cashTendered: 0,
    idempotencyKey: 'qr:pay-1',
  },
  fiscalKind: 'mobile',
  cancelling: false,
  createdAt: '2026-12-17T10:00:00.000Z',
};

function journalOver(stored: JournalEntry[]) {
  const store = memoryJournalStore(stored);
  return { store, journal: new MoneyJournal(() => Promise.resolve(store)) };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('a write-ahead the disk refuses', () => {
  it.each([
    ['a new entry', [], sale, []],
    ['a changed entry', [provider], { ...provider, cancelling: true }, [provider]],
  ])(
    '%s never reaches the disk when the store writes its content later',
    async (_name, stored: JournalEntry[], entry: JournalEntry, after: JournalEntry[]) => {
      const { store, journal } = journalOver(stored);
      store.failWrites = true;
      await expect(journal.put(entry)).rejects.toBeInstanceOf(JournalWriteError);
      expect(journal.list()).toEqual(after);
      // Room on the disk again: the store writes what it kept unsaved.
      store.failWrites = false;
      await store.save();
      expect(readJournal(store.saved)).toEqual(after);
    },
  );

  it('is not carried to the disk by a write that waited for it', async () => {
    const { store, journal } = journalOver([]);
    const save = store.save.bind(store);
    let failures = 1;
    store.save = async () => {
      if (failures-- > 0) throw new Error('No space left on device');
      await save();
    };
    const refused = journal.put(sale);
    const written = journal.put(provider);
    await expect(refused).rejects.toBeInstanceOf(JournalWriteError);
    await written;
    expect(readJournal(store.saved)).toEqual([provider]);
  });
});

describe('a record that could not be read', () => {
  it.each([
    ['read again by the next write, which keeps what it holds', 1, [provider, sale]],
    ['never written over while it stays unreadable', 10, [provider]],
  ])('is %s', async (_name, failedReads, onDisk) => {
    const { store, journal } = journalOver([provider]);
    store.failReads = failedReads;
    expect(await journal.load()).toEqual([]);
    const put = journal.put(sale);
    if (failedReads > 1) await expect(put).rejects.toBeInstanceOf(JournalWriteError);
    else await put;
    await journal.remove('qr:other');
    await store.save();
    expect(readJournal(store.saved)).toEqual(onDisk);
  });
});

describe('what the record holds that does not read', () => {
  const future = { kind: 'voucher', id: 'v-1', amount: 500 };
  const broken = { kind: 'sale', id: 'sh1:2:1', body: { items: 'tea' } };
  it.each([
    ['entries of another kind or broken', [future, sale, broken], [future, broken]],
    [
      'a second entry with a key already read',
      [sale, { ...sale, total: 9 }],
      [{ ...sale, total: 9 }],
    ],
    ['a record that is not a list', { queue: [sale] }, [{ queue: [sale] }]],
  ])('is kept as it stood through writes, and waits: %s', async (_name, stored, kept) => {
    const store = memoryJournalStore(stored);
    const journal = new MoneyJournal(() => Promise.resolve(store));
    await journal.put(provider);
    await journal.remove(provider.id);
    await journal.remove(sale.id);
    expect(journal.list()).toEqual([]);
    expect(journal.pending).toBe(true);
    expect(store.saved).toEqual(kept);
  });
});
