/**
 * Sales the back office refused for good. They stay in the stored queue,
 * marked with their refusal, until the cashier marks each handled; then the
 * entry moves, whole, to the kept record of handled refusals (local storage,
 * and inside the desktop shell the store file that also keeps the queue's
 * copy, written to disk before the entry leaves the queue). Nothing here
 * ever deletes a sale.
 */
import { useCallback, useRef, useState } from 'react';
import { errorCodeLabel, type PosCopy } from '../../i18n';
import type { FlowSources } from '../flow';
import {
  keepHandledSales,
  readOfflineQueue,
  removeQueuedSale,
  type HandledSale,
  type OfflineStorage,
  type QueuedSale,
} from '../money';
import { saveHandledCopy, shellHandledCopy, type HandledCopyStore } from '../money';

/** What the cashier is shown as the back office's reason for a refusal. */
export function refusalReason(entry: QueuedSale, copy: PosCopy): string {
  const { refusal } = entry;
  return (
    errorCodeLabel(copy, refusal?.code) ??
    (refusal?.message || entry.lastError || copy.errors.saleFailed)
  );
}

export interface RefusedSalesSources extends Pick<FlowSources, 'copy' | 'update'> {
  environment: { storage: OfflineStorage };
  /** The store file of the kept record's copy; by default the shell's, none in a browser. */
  openHandledCopy?: () => Promise<HandledCopyStore> | null;
}

export interface RefusedSalesFlow {
  /** The sheet of refused sales is open. */
  open: boolean;
  /** The id of the sale being marked handled, or null. */
  marking: string | null;
  /** Why the last mark failed, or "". */
  error: string;
  show(): void;
  hide(): void;
  /** Moves the refused sale with this id from the queue to the kept record. */
  markHandled(id: string): Promise<void>;
}

export function useRefusedSales({
  environment,
  copy,
  update,
  openHandledCopy = shellHandledCopy,
}: RefusedSalesSources): RefusedSalesFlow {
  const { storage } = environment;
  const [open, setOpen] = useState(false);
  const [marking, setMarking] = useState<string | null>(null);
  const [error, setError] = useState('');
  const busy = useRef(false);

  const show = useCallback(() => {
    setError('');
    setOpen(true);
  }, []);
  const hide = useCallback(() => setOpen(false), []);

  const markHandled = useCallback(
    async (id: string) => {
      if (busy.current) return;
      const entry = readOfflineQueue(storage).find((item) => item.id === id && item.refusal);
      if (!entry) {
        update({ queue: readOfflineQueue(storage) });
        return;
      }
      busy.current = true;
      setMarking(id);
      setError('');
      try {
        const handled: HandledSale = { ...entry, handledAt: new Date().toISOString() };
        if (!keepHandledSales(storage, [handled])) throw new Error('not kept');
        const copyStore = openHandledCopy();
        if (copyStore) await saveHandledCopy(await copyStore, [handled]);
        // Kept in both places: only now does it leave the queue.
        update({ queue: removeQueuedSale(storage, id) });
      } catch {
        setError(copy.refused.keepFailed);
      } finally {
        busy.current = false;
        setMarking(null);
      }
    },
    [copy, openHandledCopy, storage, update],
  );

  return { open, marking, error, show, hide, markHandled };
}
