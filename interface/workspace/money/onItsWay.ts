/**
 * Money on its way: the one question that closing the shift, sign-out, the
 * language switch and an update install ask before they go ahead. Money is
 * on its way while a money step of this page runs or is held, while the
 * money record holds anything at all (an entry an earlier run left that the
 * settling has not carried to a clear answer yet, or something that does not
 * read), and while the record could not be read. The close also counts the
 * offline queue's sales that may still be booked.
 */
import { useEffect, useState } from 'react';
import type { OfflineStorage } from '../storedText';
import { readOfflineQueue, waitingSales } from './localQueue';

/** What the question reads of the money record (a `MoneyJournal` fits). */
export interface MoneyRecordView {
  /** The record has been read; until then anything may wait in it. */
  readonly readable: boolean;
  /** The record holds something. */
  readonly pending: boolean;
  subscribe(listener: () => void): () => void;
}

export interface MoneyOnItsWayParts {
  /** A money step of this page runs or is held. */
  running: boolean;
  record: Pick<MoneyRecordView, 'readable' | 'pending'>;
  /** The local storage of the offline queue, when its waiting sales count too (the close). */
  queue?: OfflineStorage;
}

/** Whether money is on its way. */
export function moneyOnItsWay({ running, record, queue }: MoneyOnItsWayParts): boolean {
  if (running || !record.readable || record.pending) return true;
  return queue !== undefined && waitingSales(readOfflineQueue(queue)).length > 0;
}

/** `moneyOnItsWay` for a view: drawn again whenever the record's answer changes. */
export function useMoneyOnItsWay(running: boolean, record: MoneyRecordView): boolean {
  const [recordWaiting, setRecordWaiting] = useState(() =>
    moneyOnItsWay({ running: false, record }),
  );
  useEffect(() => {
    const follow = () => setRecordWaiting(moneyOnItsWay({ running: false, record }));
    follow();
    return record.subscribe(follow);
  }, [record]);
  return running || recordWaiting;
}
