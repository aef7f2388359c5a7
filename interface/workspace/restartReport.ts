/**
 * What the till carried to an end on its own after a restart: the money steps
 * an earlier run left in the write-ahead record, each with what became of it.
 * The cashier sees the list before selling and keeps it until acknowledged,
 * so that nothing the till already booked is rung up or refunded again.
 */
import type { JournalEntry } from './money';
import type { QueuedSale } from './money';

/**
 * sending: on its way again; queued: a sale the offline queue sends with its
 * key; booked: the back office holds it; refused: refused for good;
 * cancelled: a provider payment nobody paid, cancelled; notKnown: a provider
 * payment the back office does not know, kept on the till; mayBeBooked: a
 * return whose sending again was refused after a send that may have been
 * booked. A cash movement
 * is booked once found among the shift's movements, refused once not.
 */
export type RestartOutcome =
  'sending' | 'queued' | 'booked' | 'refused' | 'cancelled' | 'notKnown' | 'mayBeBooked';

export interface RestartItem {
  /** The entry's idempotency key. */
  id: string;
  kind: 'sale' | 'return' | 'provider' | 'movement';
  outcome: RestartOutcome;
  /** The sale's total, the provider payment's amount, the refund once booked; null while unknown. */
  amount: number | null;
  /** The booked sale's receipt number and id (to print its receipt). */
  receiptNumber: string | number | null;
  saleId: string | null;
  /** The back office's reason for a refusal. */
  reason: string;
}

/** An entry left by an earlier run, as the cashier first sees it. */
export function restartItemOf(entry: JournalEntry): RestartItem {
  const base = { id: entry.id, receiptNumber: null, saleId: null, reason: '' };
  switch (entry.kind) {
    case 'sale':
      return { ...base, kind: 'sale', outcome: 'sending', amount: entry.total };
    case 'return': {
      const paid = entry.body.payments?.reduce((sum, payment) => sum + payment.amount, 0);
      return { ...base, kind: 'return', outcome: 'sending', amount: paid || null };
    }
    case 'provider':
      return { ...base, kind: 'provider', outcome: 'sending', amount: entry.payment.amount };
    case 'movement':
      return { ...base, kind: 'movement', outcome: 'sending', amount: entry.body.amount };
  }
}

/** What the settling learnt of one item. */
export type RestartChange = Partial<Omit<RestartItem, 'id' | 'kind'>>;

/** The items with `change` applied to the one of `id` (unchanged when there is none). */
export function withRestartChange(
  items: readonly RestartItem[],
  id: string,
  change: RestartChange,
): RestartItem[] {
  return items.map((item) => (item.id === id ? { ...item, ...change } : item));
}

/**
 * A queued sale's outcome follows the queue: refused for good once the queue
 * marks it so (booked comes with the queue's answer).
 */
export function restartOutcomeOf(item: RestartItem, queue: readonly QueuedSale[]): RestartItem {
  if (item.kind !== 'sale' || item.outcome !== 'queued') return item;
  const queued = queue.find((entry) => entry.id === item.id);
  return queued?.refusal ? { ...item, outcome: 'refused', reason: queued.refusal.message } : item;
}

/** Whether the item still waits for a clear answer (shown in the header until it has one). */
export function isRestartItemOpen(item: RestartItem): boolean {
  return item.outcome === 'sending' || item.outcome === 'queued';
}
