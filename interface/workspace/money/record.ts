/**
 * The write-ahead record of money steps whose outcome the back office has not
 * made clear yet: a sale being confirmed, a return being booked, a provider
 * (QR) payment shown to the customer, a cash movement. Each is written to
 * disk before its first send and removed only on a clear answer, so a power
 * cut at any moment leaves it to the next start, which sends a sale or a
 * return again with the same key (the back office books a key once and
 * answers it again), asks after a provider payment, and reads the shift's
 * movements to learn whether a movement was recorded (a movement has no key
 * and is never sent again by itself).
 *
 * A write that does not reach the disk is undone in the store's content too:
 * the store keeps an unwritten content and writes it later by itself, and an
 * entry the cashier was told was not sent must never reach the disk then.
 *
 * The record lives in the queue's store file beside the queue's copy, with
 * the kept record of provider payments the back office does not know (key
 * "kept"); in a plain browser, in local storage. Everything read back is
 * foreign text: read member by member, within a size and depth limit.
 */
import type {
  CashMovementRequest,
  PaymentKind,
  PosReturnRequest,
  PosSaleRequest,
  ProviderPayment,
} from '../../api/wire';
import { logError } from '../../shell/errorLog';
import { moneyRecordFile, moneyRecordKey } from '../../shell/installMarker';
import { finiteOr, plainObject, textMember } from '../../shell/plainObject';
import { openKvStore, type KvStore } from '../../shell/stores';
import { storedDepthLimit, storedTextLimit, withinDepth } from '../storedText';
import { isPaymentKind } from '../records';

/** The most entries read back; the record holds a handful at most. */
export const journalEntryLimit = 200;

/** A sale sent (or about to be) for confirmation. */
export interface JournalSale {
  kind: 'sale';
  /** The sale's idempotency key. */
  id: string;
  body: PosSaleRequest;
  total: number;
  createdAt: string;
}

/** A return sent (or about to be). */
export interface JournalReturn {
  kind: 'return';
  /** The return's idempotency key. */
  id: string;
  body: PosReturnRequest;
  createdAt: string;
}

/** A provider payment shown to the customer, with what its sale needs once paid. */
export interface JournalProvider {
  kind: 'provider';
  /** The key of its sale: "qr:" and the payment's id. */
  id: string;
  payment: ProviderPayment;
  /** The sale to book once paid (its key is `id`). */
  sale: PosSaleRequest;
  fiscalKind: PaymentKind;
  /** The cashier asked to cancel it: it is cancelled, or booked if paid meanwhile. */
  cancelling: boolean;
  /** The receipt it was started for (`WorkspaceState.receiptId`); absent in older records. */
  receiptId?: string;
  createdAt: string;
}

/** A cash movement, sent or about to be; it has no key, so its outcome is told by the shift's movements. */
export interface JournalMovement {
  kind: 'movement';
  /** The record's own id for it. */
  id: string;
  shiftId: string;
  body: CashMovementRequest;
  /** How many movements of the same direction, amount and reason the shift held before it was sent. */
  before: number;
  createdAt: string;
  /** When its send failed without a clear answer; absent while none is known. */
  unclearAt?: string;
}

export type JournalEntry = JournalSale | JournalReturn | JournalProvider | JournalMovement;

/** An entry taken out of the record for good, with the time it was: the back office does not know it. */
export type KeptEntry = JournalEntry & { keptAt: string };

/** The most entries the kept record holds: the newest stay. */
export const keptEntryLimit = 50;

/** The key of the kept record, beside the record in its store file. */
export const keptRecordKey = 'kept';

export type JournalStore = KvStore<'queue' | 'pending' | 'kept'>;

// ---- reading ------------------------------------------------------------------------------

/** A request kept whole: an object whose `items` is a list and whose key is `id`. */
function readRequest<T>(value: unknown, id: string): T | null {
  const body = plainObject(value);
  if (!body || !Array.isArray(body.items) || body.idempotencyKey !== id) return null;
  return body as unknown as T;
}

function readPayment(value: unknown): ProviderPayment | null {
  const record = plainObject(value);
  if (!record) return null;
  const paymentId = textMember(record, 'paymentId');
  if (paymentId === '') return null;
  return {
    paymentId,
    orderId: textMember(record, 'orderId'),
    amount: finiteOr(record.amount, 0),
    paid: record.paid === true,
    qrValue: textMember(record, 'qrValue'),
    providerKey: textMember(record, 'providerKey'),
  };
}

function readMovementRequest(value: unknown): CashMovementRequest | null {
  const body = plainObject(value);
  if (!body) return null;
  const { direction, amount, reason } = body;
  if (direction !== 'in' && direction !== 'out') return null;
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount <= 0) return null;
  if (typeof reason !== 'string' || reason.trim() === '') return null;
  return { direction, amount, reason };
}

function readEntry(value: unknown): JournalEntry | null {
  const record = plainObject(value);
  if (!record) return null;
  const id = textMember(record, 'id');
  const createdAt = textMember(record, 'createdAt');
  if (id === '') return null;
  switch (record.kind) {
    case 'sale': {
      const body = readRequest<PosSaleRequest>(record.body, id);
      return body ? { kind: 'sale', id, body, total: finiteOr(record.total, 0), createdAt } : null;
    }
    case 'return': {
      const body = readRequest<PosReturnRequest>(record.body, id);
      return body && typeof body.saleId === 'string'
        ? { kind: 'return', id, body, createdAt }
        : null;
    }
    case 'provider': {
      const payment = readPayment(record.payment);
      const sale = readRequest<PosSaleRequest>(record.sale, id);
      if (!payment || !sale || !isPaymentKind(record.fiscalKind)) return null;
      return {
        kind: 'provider',
        id,
        payment,
        sale,
        fiscalKind: record.fiscalKind,
        cancelling: record.cancelling === true,
        ...(typeof record.receiptId === 'string' && record.receiptId !== ''
          ? { receiptId: record.receiptId.slice(0, 200) }
          : {}),
        createdAt,
      };
    }
    case 'movement': {
      const body = readMovementRequest(record.body);
      const shiftId = textMember(record, 'shiftId');
      const before = record.before;
      if (!body || shiftId === '' || typeof before !== 'number' || !Number.isSafeInteger(before)) {
        return null;
      }
      if (before < 0) return null;
      const unclearAt = textMember(record, 'unclearAt').slice(0, 100);
      return {
        kind: 'movement',
        id,
        shiftId,
        body,
        before,
        createdAt,
        ...(unclearAt !== '' ? { unclearAt } : {}),
      };
    }
    default:
      return null;
  }
}

/** A stored list within the size and depth limit, else none. */
function storedList(value: unknown): unknown[] {
  return Array.isArray(value) && withinLimits(value) ? value : [];
}

function withinLimits(value: unknown): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return (
    text !== undefined && text.length <= storedTextLimit && withinDepth(value, storedDepthLimit)
  );
}

/** The stored record read: its entries, and what it holds besides, exactly as it stood. */
export interface JournalReading {
  entries: JournalEntry[];
  /**
   * Elements that are no readable entry (of another kind, broken, a second
   * one of a key, past `journalEntryLimit`), or, for a stored record that is
   * not a list within the limits, that record whole. Kept in the record as
   * they are, and money on its way like the entries.
   */
  unreadable: unknown[];
}

/** The stored record's entries, and everything else it holds kept as it stood. */
export function readJournalParts(value: unknown): JournalReading {
  const entries: JournalEntry[] = [];
  const unreadable: unknown[] = [];
  if (value === null || value === undefined) return { entries, unreadable };
  if (!Array.isArray(value) || !withinLimits(value)) return { entries, unreadable: [value] };
  for (const item of value as unknown[]) {
    const entry = entries.length < journalEntryLimit ? readEntry(item) : null;
    if (entry && !entries.some((known) => known.id === entry.id)) entries.push(entry);
    else unreadable.push(item);
  }
  return { entries, unreadable };
}

/** The stored record's readable entries. */
export function readJournal(value: unknown): JournalEntry[] {
  return readJournalParts(value).entries;
}

/** The stored kept record: at most `keptEntryLimit` readable entries, the newest; anything else is left out. */
export function readKeptEntries(value: unknown): KeptEntry[] {
  const kept: KeptEntry[] = [];
  for (const item of storedList(value).slice(-keptEntryLimit)) {
    const entry = readEntry(item);
    if (!entry || kept.some((known) => known.id === entry.id)) continue;
    kept.push({ ...entry, keptAt: textMember(plainObject(item)!, 'keptAt') });
  }
  return kept;
}

// ---- the record ---------------------------------------------------------------------------

/** The failure of a write that did not reach the disk. */
export class JournalWriteError extends Error {
  constructor(cause: unknown) {
    super(`The money record could not be written: ${String(cause)}`);
    this.name = 'JournalWriteError';
  }
}

function defaultJournalStore(): Promise<JournalStore> {
  return openKvStore(moneyRecordFile);
}

/**
 * The page's one copy of the record: read once it can be read, then changed
 * only through `put`, `remove` and `keep`, which write the whole record and
 * wait until it is on disk. Writes take turns, and each writes the list as it
 * stands at its turn. Nothing is written over a record the page could not
 * read: a read that fails is tried again by the next call.
 */
export class MoneyJournal {
  private entries: JournalEntry[] = [];
  /** What the stored record holds besides its readable entries: written back as it stood. */
  private unreadable: unknown[] = [];
  private read = false;
  private readonly listeners = new Set<() => void>();
  private reading: Promise<boolean> | null = null;
  private writes: Promise<unknown> = Promise.resolve();
  /** Entries a flow of this page owns now: the start-up settling leaves them alone. */
  private readonly owned = new Set<string>();
  /** Entries an earlier run left, until the settling takes them to tell the cashier. */
  private earlierRun: JournalEntry[] = [];
  /** The name the record's file was kept under when the shell could not read it, until told. */
  private setAside: string | null = null;
  /** The ids the record held when this page first read it: an earlier run's. */
  private readonly storedAtRead = new Set<string>();
  /** When this page first read the record, in epoch milliseconds. */
  private readAt: number | null = null;

  constructor(private readonly open: () => Promise<JournalStore> = defaultJournalStore) {}

  /** The stored entries; none while the record cannot be read. */
  async load(): Promise<JournalEntry[]> {
    await this.readOnce();
    return this.list();
  }

  /** Whether the record has been read: once it has, never again; a failed read is not kept. */
  private readOnce(): Promise<boolean> {
    if (this.read) return Promise.resolve(true);
    if (!this.reading) {
      const reading = this.readStored();
      this.reading = reading;
      void reading.then(() => {
        if (this.reading === reading) this.reading = null;
      });
    }
    return this.reading;
  }

  private async readStored(): Promise<boolean> {
    try {
      const store = await this.open();
      const stored = readJournalParts(await store.get(moneyRecordKey));
      // A file the shell could not read was kept aside and the record opened empty.
      const setAside = await store.setAside?.().catch(() => null);
      if (stored.unreadable.length > 0) {
        void logError(`money record holds ${stored.unreadable.length} unreadable entries, kept`);
      }
      // Entries put before the first read stay.
      const known = new Set(this.entries.map((entry) => entry.id));
      this.earlierRun = stored.entries.filter((entry) => !known.has(entry.id));
      this.entries = [...this.earlierRun, ...this.entries];
      this.unreadable = stored.unreadable;
      this.setAside = setAside ?? null;
      for (const entry of this.earlierRun) this.storedAtRead.add(entry.id);
      this.readAt = Date.now();
      this.read = true;
      this.changed();
    } catch (failure) {
      void logError(`money record unreadable: ${String(failure)}`);
    }
    return this.read;
  }

  /** The name the record's file was kept under when it could not be read, given out once. */
  takeSetAside(): string | null {
    const name = this.setAside;
    this.setAside = null;
    return name;
  }

  /** The entries an earlier run left, each given out once. */
  takeEarlierRun(): JournalEntry[] {
    const taken = this.earlierRun;
    this.earlierRun = [];
    return taken;
  }

  list(): JournalEntry[] {
    return [...this.entries];
  }

  /**
   * For an entry an earlier run left, the time by which that run had ended:
   * when this page first read the record. Null for an entry of this page.
   */
  earlierRunEndedBy(id: string): number | null {
    return this.storedAtRead.has(id) ? this.readAt : null;
  }

  /** Whether the record has been read; until then, anything may wait in it. */
  get readable(): boolean {
    return this.read;
  }

  /** Whether anything waits for a clear answer: an entry, or anything the record holds that does not read. */
  get pending(): boolean {
    return this.entries.length > 0 || this.unreadable.length > 0;
  }

  /**
   * Calls `listener` whenever `readable`, `pending` or `detached` may have
   * changed; gives its removal.
   */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** The whole record as it is written: the entries, then what does not read, as it stood. */
  private stored(): unknown[] {
    return [...this.entries, ...this.unreadable];
  }

  /** Entries no flow of this page owns: left by an earlier run, or given up by their flow. */
  detached(): JournalEntry[] {
    return this.entries.filter((entry) => !this.owned.has(entry.id));
  }

  claim(id: string): void {
    this.owned.add(id);
  }

  /** Gives an entry up to the record's settling, which is told at once (through `subscribe`). */
  release(id: string): void {
    if (!this.owned.delete(id)) return;
    if (this.entries.some((entry) => entry.id === id)) this.changed();
  }

  /**
   * Adds `entry` (or replaces the one with its id) and waits until the record
   * is on disk. A write that fails, or a record that cannot be read, leaves
   * the entry out (or the one it replaced in), in the store's content too,
   * and rejects with `JournalWriteError`.
   */
  async put(entry: JournalEntry): Promise<void> {
    if (!(await this.readOnce())) {
      throw new JournalWriteError('the record on disk could not be read');
    }
    const before = this.entries;
    const index = before.findIndex((known) => known.id === entry.id);
    this.entries =
      index < 0 ? [...before, entry] : before.map((known, at) => (at === index ? entry : known));
    // Another write may change the list meanwhile: only this entry goes back.
    const undo = () => {
      this.entries =
        index < 0
          ? this.entries.filter((known) => known.id !== entry.id)
          : this.entries.map((known) => (known.id === entry.id ? before[index] : known));
      this.changed();
    };
    this.changed();
    await this.write(undo);
  }

  /**
   * Removes the entry with `id`. A removal that does not reach the disk is
   * logged and left to the store, which keeps trying to write it: the entry
   * then comes back at the next start only to be answered again under its key.
   */
  async remove(id: string): Promise<void> {
    this.owned.delete(id);
    if (!(await this.readOnce())) return;
    if (!this.entries.some((entry) => entry.id === id)) return;
    this.entries = this.entries.filter((entry) => entry.id !== id);
    this.changed();
    await this.write().catch(() => {});
  }

  /**
   * Moves the entry with `id` to the kept record, in the same write as its
   * removal from this one. One that cannot be moved (the kept record cannot
   * be read or set) stays here; a write that fails is left to the store.
   * Gives whether it was moved.
   */
  async keep(id: string): Promise<boolean> {
    if (!(await this.readOnce())) return false;
    const entry = this.entries.find((known) => known.id === id);
    if (!entry) return false;
    let moved = false;
    await this.write(undefined, async (store) => {
      const kept = readKeptEntries(await store.get(keptRecordKey)).filter(
        (known) => known.id !== id,
      );
      const next = [...kept, { ...entry, keptAt: new Date().toISOString() }];
      await store.set(keptRecordKey, next.slice(-keptEntryLimit));
      this.entries = this.entries.filter((known) => known.id !== id);
      this.owned.delete(id);
      moved = true;
      this.changed();
    }).catch(() => {});
    return moved;
  }

  /**
   * One write of the whole record, in its turn; `first` runs in the same turn
   * before it. On failure `undo` puts the list back and the store's content
   * is set to it again, so the store's own later write of what it could not
   * write now never carries what was undone.
   */
  private write(undo?: () => void, first?: (store: JournalStore) => Promise<void>): Promise<void> {
    const done = this.writes.then(async () => {
      let store: JournalStore | null = null;
      try {
        store = await this.open();
        await first?.(store);
        await store.set(moneyRecordKey, this.stored());
        await store.save?.();
      } catch (failure) {
        void logError(`money record not written: ${String(failure)}`);
        if (undo) {
          undo();
          await store
            ?.set(moneyRecordKey, this.stored())
            .catch((again: unknown) => logError(`money record not set back: ${String(again)}`));
        }
        throw new JournalWriteError(failure);
      }
    });
    this.writes = done.catch(() => {});
    return done;
  }
}
