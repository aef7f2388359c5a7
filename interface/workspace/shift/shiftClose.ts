/**
 * The shift's figures and its close: the shift report sheet, the close screen
 * with the counted cash, and the close itself. Reports and closes are read
 * member by member; totals are kept with the shift they were fetched for.
 */
import { useCallback, useEffect, useRef } from 'react';
import type { PosApi } from '../../api/posApi';
import type { CashMovement, ClosedShiftSummary, Shift, ShiftTotals } from '../../api/wire';
import { plainObject, textMember } from '../../shell/plainObject';
import { promised, type FlowSources } from '../flow';
import { errorText, offlineOrErrorText } from '../helpers';
import {
  moneyOnItsWay,
  readOfflineQueue,
  waitingSales,
  type MoneyRecordView,
  type OfflineStorage,
} from '../money';
import { answerListLimit, readShiftState } from '../records';
import { keypadNumber } from './ShiftOpenScreen';
import { shiftTotalsOf } from '../workspaceState';

// ---- reading answers ---------------------------------------------------------------------

function numberMember(record: Record<string, unknown> | null, key: string): number | null {
  const value = record && Object.hasOwn(record, key) ? record[key] : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** Shift totals with a number `expectedCash`; other amounts missing or not numbers read as 0. */
export function readShiftTotals(value: unknown): ShiftTotals | null {
  const record = plainObject(value);
  const expectedCash = numberMember(record, 'expectedCash');
  if (!record || expectedCash === null) return null;
  const byPayment = plainObject(Object.hasOwn(record, 'byPayment') ? record.byPayment : null);
  return {
    byPayment: {
      cash: numberMember(byPayment, 'cash') ?? 0,
      card: numberMember(byPayment, 'card') ?? 0,
      mobile: numberMember(byPayment, 'mobile') ?? 0,
    },
    cashIn: numberMember(record, 'cashIn') ?? 0,
    cashOut: numberMember(record, 'cashOut') ?? 0,
    refundsTotal: numberMember(record, 'refundsTotal') ?? 0,
    expectedCash,
  };
}

/** A cash movement with a number amount; any direction but "in" counts as "out". */
export function readCashMovement(value: unknown): CashMovement | null {
  const record = plainObject(value);
  const amount = numberMember(record, 'amount');
  if (!record || amount === null) return null;
  const reason = Object.hasOwn(record, 'reason') ? record.reason : null;
  return {
    id: textMember(record, 'id'),
    direction: record.direction === 'in' ? 'in' : 'out',
    amount,
    reason: typeof reason === 'string' ? reason : null,
    createdAt: textMember(record, 'createdAt'),
  };
}

/** A shift report: its totals (required) and its movements (absent or not a list: none). */
export function readShiftReport(
  answer: unknown,
): { totals: ShiftTotals; cashMovements: CashMovement[] } | null {
  const record = plainObject(answer);
  const totals = record && readShiftTotals(record.totals);
  if (!record || !totals) return null;
  const list = Object.hasOwn(record, 'cashMovements') ? record.cashMovements : null;
  const cashMovements: CashMovement[] = [];
  if (Array.isArray(list)) {
    for (const entry of list.slice(0, answerListLimit)) {
      const movement = readCashMovement(entry);
      if (movement) cashMovements.push(movement);
    }
  }
  return { totals, cashMovements };
}

/** The answer to a close; null when its expected cash or difference is not a number. */
export function readClosedSummary(answer: unknown): ClosedShiftSummary | null {
  const record = plainObject(answer);
  const expectedCash = numberMember(plainObject(record?.totals), 'expectedCash');
  const difference = numberMember(record, 'difference');
  if (expectedCash === null || difference === null) return null;
  return { totals: { expectedCash }, difference };
}

/** An amount written as a plain decimal number (never with an exponent or grouping). */
export function plainDecimal(amount: number): string {
  return amount.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}

/**
 * The counted cash's keypad text: as typed, or, until the cashier types, the
 * expected cash of the totals held (so a figure refreshed meanwhile shows no
 * false difference).
 */
export function countedCashText(countedCash: string | null, totals: ShiftTotals | null): string {
  return countedCash ?? plainDecimal(totals?.expectedCash ?? 0);
}

/**
 * Tells answers apart by the order their requests left in: an answer is
 * applied only when no answer of a later request was applied before it.
 */
export class AnswerOrder {
  private sent = 0;
  private applied = 0;

  /** The number of a request leaving now. */
  next(): number {
    this.sent += 1;
    return this.sent;
  }

  /** Whether the answer of request `number` may be applied; it counts as applied when so. */
  take(number: number): boolean {
    if (number <= this.applied) return false;
    this.applied = number;
    return true;
  }
}

// ---- the flow ----------------------------------------------------------------------------

export interface ShiftCloseSources extends Pick<
  FlowSources,
  'copy' | 'state' | 'latest' | 'update' | 'goTo' | 'runStep'
> {
  environment: {
    api: Pick<PosApi, 'fetchShiftReport' | 'closeShift' | 'fetchShiftState'>;
    storage: OfflineStorage;
  };
  /** Puts this shift (or none) in place, with what a change of shift resets. */
  setShift(shift: Shift | null): void;
  /** A money step of this page runs or is held at this moment. */
  inFlight(): boolean;
  /** The money record: whatever it holds keeps the shift open. */
  journal: Pick<MoneyRecordView, 'readable' | 'pending'>;
}

export interface ShiftCloseFlow {
  /** The header's report button: the sheet at once, then the shift's figures. */
  openShiftReport(): Promise<void>;
  closeShiftReport(): void;
  /** The header's close button: the figures, then the close screen with the expected cash counted. */
  openShiftClose(): Promise<void>;
  /** The close screen's keypad: from here on the counted cash is as typed. */
  setCountedCash(text: string): void;
  /** The close screen's confirm: closes the shift with the counted cash. */
  confirmShiftClose(): Promise<void>;
}

export function useShiftCloseFlow({
  environment,
  copy,
  state: rendered,
  latest,
  update,
  setShift,
  goTo,
  runStep,
  inFlight,
  journal,
}: ShiftCloseSources): ShiftCloseFlow {
  const { api, storage } = environment;
  const order = useRef(new AnswerOrder());

  /**
   * The shift's figures, put in place and given; "failed" (with `error` set)
   * when they could not be had; null for an answer overtaken by a newer one.
   */
  const fetchTotals = useCallback(
    async (shift: Shift): Promise<ShiftTotals | 'failed' | null> => {
      const number = order.current.next();
      try {
        const report = readShiftReport(await promised(() => api.fetchShiftReport(shift.id)));
        if (!report) throw new Error(copy.errors.loadFailed);
        // An older answer, or one for a shift no longer open, changes nothing.
        if (latest.current.shift?.id !== shift.id || !order.current.take(number)) return null;
        update({ shiftTotals: report.totals, totalsShiftId: shift.id });
        return report.totals;
      } catch (failure) {
        update({ error: errorText(failure, copy.errors.loadFailed, copy) });
        return 'failed';
      }
    },
    [api, copy, latest, update],
  );

  const openShiftReport = useCallback(async () => {
    const { shift } = latest.current;
    if (!shift) return;
    update({ reportOpen: true, error: '' });
    await runStep('other', async () => {
      // A failed report closes its sheet; the error line tells why.
      if ((await fetchTotals(shift)) === 'failed') update({ reportOpen: false });
    });
  }, [fetchTotals, latest, runStep, update]);

  const closeShiftReport = useCallback(() => update({ reportOpen: false }), [update]);

  const openShiftClose = useCallback(async () => {
    const { shift } = latest.current;
    if (!shift) return;
    await runStep('other', async () => {
      update({ error: '' });
      const totals = await fetchTotals(shift);
      if (totals === null || totals === 'failed') return;
      // Nothing typed yet: the counted cash follows the expected cash.
      update({ countedCash: null });
      goTo('close');
    });
  }, [fetchTotals, goTo, latest, runStep, update]);

  // A queued sale sent while the close screen shows changes the shift's
  // figures: they are fetched again, and an untyped count follows them.
  const queued = rendered.queue.length;
  const queuedBefore = useRef(queued);
  const closing = rendered.screen === 'close' ? rendered.shift : null;
  useEffect(() => {
    const sent = queued < queuedBefore.current;
    queuedBefore.current = queued;
    if (sent && closing) void runStep('other', () => fetchTotals(closing));
  }, [closing, fetchTotals, queued, runStep]);

  const setCountedCash = useCallback((countedCash: string) => update({ countedCash }), [update]);

  const confirmShiftClose = useCallback(async () => {
    const before = latest.current;
    if (!before.shift) return;
    // Money on its way belongs to this shift: a step running, whatever the
    // money record holds (an earlier run's sale not queued yet among them),
    // and the stored queue, not only the button: a sale queued a moment ago
    // blocks too. Sales refused for good never block.
    const onItsWay = moneyOnItsWay({ running: inFlight(), record: journal, queue: storage });
    if (onItsWay || waitingSales(before.queue).length > 0) {
      const stored = readOfflineQueue(storage);
      if (waitingSales(stored).length > waitingSales(before.queue).length)
        update({ queue: stored });
      return;
    }
    await runStep('closeShift', async () => {
      const current = latest.current;
      const { shift } = current;
      if (!shift) return;
      const countedCash = keypadNumber(
        countedCashText(current.countedCash, shiftTotalsOf(current)),
      );
      // The summary shown after this close is this shift's or none.
      update({ error: '', closedSummary: null });
      try {
        const answer = await promised(() => api.closeShift(shift.id, { countedCash }));
        update({ closedSummary: readClosedSummary(answer), negativeStock: [], parkedReceipts: [] });
        setShift(null);
        goTo('shift');
      } catch (failure) {
        update({
          error: offlineOrErrorText(failure, copy.errors.loadFailed, copy),
        });
        // The close may have been made and only its answer lost: ask which shift is open now.
        let now;
        try {
          now = readShiftState(await promised(() => api.fetchShiftState()));
        } catch {
          return;
        }
        if (latest.current.shift?.id !== shift.id) return;
        if (now.shift === null) {
          // Closed, its answer lost: the opening screen follows without a summary.
          update({ negativeStock: [], parkedReceipts: [], expired: false, error: '' });
          setShift(null);
          goTo('shift');
        } else if (now.shift.id !== shift.id) {
          update({ expired: now.expired });
          setShift(now.shift);
          goTo('sale');
        }
      }
    });
  }, [api, copy, goTo, inFlight, journal, latest, runStep, setShift, storage, update]);

  return { openShiftReport, closeShiftReport, openShiftClose, setCountedCash, confirmShiftClose };
}
