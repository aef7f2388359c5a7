/**
 * The cash drawer: cash put in and taken out during the shift, each with an
 * amount and a reason, and the cash the drawer should hold as the back office
 * last answered it. A newer answer is never overwritten by an older one.
 *
 * A movement carries no key the back office could recognise it by, so one
 * whose answer was lost is never simply sent again: the shift's movements are
 * read again and compared with the list from before the send, and only a
 * movement found missing may be sent once more.
 *
 * Every movement is in the write-ahead money record before it is sent, and
 * leaves it once its outcome is known. One whose outcome is not known counts
 * as money on its way; left by the page, it is checked by the record's
 * settling at the next start, never sent again by itself.
 */
import { useCallback, useEffect, useRef } from 'react';
import { apiErrorBody } from '../../api/errors';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import type { PosApi } from '../../api/posApi';
import type { CashMovement, CashMovementRequest } from '../../api/wire';
import { formatMoney, makeIdempotencyKey } from '../../shell/format';
import { isInstallRunning } from '../../shell/installMarker';
import { plainObject } from '../../shell/plainObject';
import { promised, type FlowSources } from '../flow';
import { errorText, offlineOrErrorText, wholeAmount, wholeAmountText } from '../helpers';
import { givesUp, readMoneyFailure } from '../money';
import type { JournalMovement, MoneyJournal } from '../money';
import { AnswerOrder, readShiftReport, readShiftTotals } from './shiftClose';
import type { CashCheck, WorkspaceState } from '../workspaceState';

export type { CashCheck };

/**
 * The amount field's text after a change (`wholeAmountText`): a fraction of a
 * tenge, or a number past the largest safe integer, keeps the previous text.
 */
export function amountFieldText(previous: string, typed: string): string {
  const text = wholeAmountText(typed);
  return text === null || cashAmount(text) > Number.MAX_SAFE_INTEGER ? previous : text;
}

/** The whole tenge the field's text gives; 0 without a digit. */
export const cashAmount = wholeAmount;

/** The form may be sent: an amount above 0 (a safe integer) and a reason that is not only spaces. */
export function isCashFormValid(amountText: string, reason: string): boolean {
  const amount = cashAmount(amountText);
  return amount > 0 && Number.isSafeInteger(amount) && reason.trim() !== '';
}

/** The request the sheet sends for its fields. */
export function cashMovementRequest(
  direction: 'in' | 'out',
  amountText: string,
  reason: string,
): CashMovementRequest {
  return { direction, amount: cashAmount(amountText), reason: reason.trim() };
}

/** How many of the movements are the one the request asks for: same direction, amount and reason. */
export function matchingMovements(
  movements: readonly CashMovement[],
  request: CashMovementRequest,
): number {
  return movements.filter(
    (movement) =>
      movement.direction === request.direction &&
      movement.amount === request.amount &&
      (movement.reason ?? '').trim() === request.reason,
  ).length;
}

/**
 * Whether the money record holds another movement of the shift with the
 * request's direction, amount and reason, not settled yet: one whose answer
 * was lost (on this page or in an earlier run). A new one like it would be
 * counted as that one by the shift's movements, so it waits.
 */
function sameMovementWaits(
  journal: Pick<MoneyJournal, 'list'>,
  entry: JournalMovement,
): boolean {
  return journal
    .list()
    .some(
      (other) =>
        other.kind === 'movement' &&
        other.id !== entry.id &&
        other.shiftId === entry.shiftId &&
        other.body.direction === entry.body.direction &&
        other.body.amount === entry.body.amount &&
        other.body.reason.trim() === entry.body.reason.trim(),
    );
}

/**
 * How long after a movement's send failed the back office may still be
 * recording it: longer than the HTTP client's own deadline for the call (30 s
 * without a byte). A movement has no key, so only a read of the shift's
 * movements taken this long after the failure proves it was not recorded.
 */
export const movementSettleMs = 60_000;

/** The HTTP client's deadline for a whole exchange: a send still going is over by then. */
const exchangeDeadlineMs = 300_000;

/**
 * From when (epoch milliseconds) a read of the shift's movements can prove
 * that the movement was not recorded: `movementSettleMs` after its send
 * ended. The send ended at `unclearAt` when that was kept, else by the
 * client's deadline for the exchange; for an entry an earlier run left, no
 * later than that run (`runEndedBy`, null for this page's own).
 */
export function movementJudgeableAt(
  entry: Pick<JournalMovement, 'createdAt' | 'unclearAt'>,
  runEndedBy: number | null,
): number {
  const failed = Date.parse(entry.unclearAt ?? '');
  const created = Date.parse(entry.createdAt);
  let ended = Number.isFinite(failed)
    ? failed
    : Number.isFinite(created)
      ? created + exchangeDeadlineMs
      : Number.POSITIVE_INFINITY;
  if (runEndedBy !== null) ended = Math.min(ended, runEndedBy);
  return ended + movementSettleMs;
}

/** How soon a read of the shift's movements that did not get through is tried again. */
export const movementRecheckMs = 10_000;

/**
 * What a refused movement shows: the drawer's own word when it holds less than
 * the amount taken out, else `errorText` with the drawer's fallback.
 */
export function cashRefusalText(failure: unknown, copy: PosCopy): string {
  return apiErrorBody(failure)?.code === 'cash_not_enough'
    ? copy.cash.notEnough
    : errorText(failure, copy.cash.tooMuch, copy);
}

/** The text of a movement whose answer was lost and that was not recorded. */
export function lostMovementText(request: CashMovementRequest, copy: PosCopy): string {
  const { direction, amount, reason } = request;
  const movement = `${direction === 'in' ? copy.cash.deposit : copy.cash.withdraw} ${formatMoney(amount)}, ${reason}`;
  return fillPlaceholder(copy.cash.lostMovement, 'movement', movement);
}

/** The workspace's own text for a check that did not get through: offline, the session's end or load failure. */
function checkFailureText(failure: unknown, copy: PosCopy): string {
  switch (readMoneyFailure(failure)) {
    case 'offline':
      return copy.offline.needNetwork;
    case 'sessionGone':
      return copy.errors.sessionLost;
    default:
      return copy.errors.loadFailed;
  }
}

/** A movement whose answer was lost, with how many like it the shift held before it was sent. */
interface PendingMovement {
  shiftId: string;
  request: CashMovementRequest;
  before: number;
  /** Its entry in the money record. */
  id: string;
  /** From when a read of the shift's movements that lacks it proves it was not recorded. */
  judgeableAt: number;
  /** Ends its count as money on its way. */
  release: () => void;
}

export interface CashDrawerSources extends Pick<
  FlowSources,
  'copy' | 'latest' | 'update' | 'runStep' | 'holdStep'
> {
  environment: { api: Pick<PosApi, 'fetchShiftReport' | 'recordCashMovement'> };
  /** The write-ahead record every movement goes through. */
  journal: MoneyJournal;
  /** The time in epoch milliseconds. */
  now?: () => number;
}

export interface CashDrawerFlow {
  /** The header's drawer button: the sheet at once with what is held, then the shift's report. */
  openCashDrawer(): Promise<void>;
  /** The sheet's submit: records the movement, then refreshes the list. */
  recordCash(request: CashMovementRequest): Promise<void>;
  /** Reads the shift's movements again to learn whether a movement whose answer was lost was recorded. */
  checkAgain(): Promise<void>;
  closeCashDrawer(): void;
}

export function useCashDrawerFlow({
  environment,
  copy,
  latest,
  update,
  runStep,
  holdStep,
  journal,
  now = Date.now,
}: CashDrawerSources): CashDrawerFlow {
  const { api } = environment;
  // The expected cash and the list come from reports and records; each
  // answer is applied only when no later request's answer was applied first.
  const cashOrder = useRef(new AnswerOrder());
  const listOrder = useRef(new AnswerOrder());
  // The shift's movements as the back office last listed them, kept only
  // while no movement may have been recorded since that report was asked for.
  const listed = useRef<{ shiftId: string; movements: CashMovement[] } | null>(null);
  const outcomes = useRef(0);
  const pending = useRef<PendingMovement | null>(null);
  // The next read of the movements for the one whose answer was lost, and what makes it.
  const recheck = useRef<ReturnType<typeof setTimeout> | null>(null);
  const readAgain = useRef<(shiftId: string) => void>(() => {});
  const stopRecheck = useCallback(() => {
    if (recheck.current !== null) clearTimeout(recheck.current);
    recheck.current = null;
  }, []);
  useEffect(() => stopRecheck, [stopRecheck]);

  /**
   * The flow stops asking about the movement whose answer was lost: known
   * now, it leaves the money record; else the record's settling takes it up.
   */
  const letGo = useCallback(
    async (waiting: PendingMovement, known: boolean) => {
      if (pending.current === waiting) {
        pending.current = null;
        stopRecheck();
      }
      waiting.release();
      if (known) await journal.remove(waiting.id);
      else journal.release(waiting.id);
    },
    [journal, stopRecheck],
  );

  /** A movement may have been recorded: lists asked for before now are out of date. */
  const movementMayHaveChanged = useCallback(() => {
    outcomes.current += 1;
    listed.current = null;
  }, []);

  /** Fetches the report, applies it when still current and gives it; throws on failure. */
  const refresh = useCallback(
    async (shiftId: string) => {
      const asked = outcomes.current;
      const cashNumber = cashOrder.current.next();
      const listNumber = listOrder.current.next();
      const report = readShiftReport(await promised(() => api.fetchShiftReport(shiftId)));
      if (!report) throw new Error(copy.errors.loadFailed);
      if (latest.current.shift?.id !== shiftId) return report;
      const change: Partial<WorkspaceState> = {};
      if (listOrder.current.take(listNumber)) {
        change.movements = report.cashMovements;
        listed.current =
          asked === outcomes.current ? { shiftId, movements: report.cashMovements } : null;
      }
      if (cashOrder.current.take(cashNumber)) change.expectedCash = report.totals.expectedCash;
      update(change);
      return report;
    },
    [api, copy, latest, update],
  );

  /**
   * Reads the movements again and tells whether the movement whose answer was
   * lost is there. Missing from a read taken too soon, it may still be
   * recorded: it is read again by itself once it can be told.
   */
  const checkPending = useCallback(
    async (shiftId: string): Promise<void> => {
      const waiting = pending.current;
      if (!waiting || waiting.shiftId !== shiftId) return;
      stopRecheck();
      const again = (delay: number) => {
        stopRecheck();
        recheck.current = setTimeout(() => {
          recheck.current = null;
          if (pending.current === waiting) readAgain.current(shiftId);
        }, delay);
      };
      update({ cashCheck: 'checking', cashError: '' });
      const askedAt = now();
      let report;
      try {
        report = await refresh(shiftId);
      } catch (failure) {
        if (pending.current === waiting) {
          update({ cashCheck: 'unknown', cashError: checkFailureText(failure, copy) });
          again(movementRecheckMs);
        }
        return;
      }
      if (pending.current !== waiting) return;
      if (matchingMovements(report.cashMovements, waiting.request) > waiting.before) {
        update((current) => ({ cashCheck: 'recorded', cashRecorded: current.cashRecorded + 1 }));
      } else if (askedAt < waiting.judgeableAt) {
        update({ cashCheck: 'waiting' });
        // A moment past the time, so the read is surely taken after it.
        again(waiting.judgeableAt - now() + 100);
        return;
      } else {
        // Told where the cashier is: the sheet, or the workspace's line when it is closed.
        update((current) => ({
          cashCheck: 'notRecorded',
          ...(current.cashOpen ? {} : { error: lostMovementText(waiting.request, copy) }),
        }));
      }
      await letGo(waiting, true);
    },
    [copy, letGo, now, refresh, stopRecheck, update],
  );
  useEffect(() => {
    readAgain.current = (shiftId) => void checkPending(shiftId);
  }, [checkPending]);

  const openCashDrawer = useCallback(async () => {
    const { shift } = latest.current;
    if (!shift) return;
    if (pending.current?.shiftId === shift.id) {
      update({ cashOpen: true });
      await checkPending(shift.id);
      return;
    }
    if (pending.current) void letGo(pending.current, false);
    update({ cashError: '', cashCheck: null, cashOpen: true });
    try {
      await refresh(shift.id);
    } catch (failure) {
      update({ cashError: offlineOrErrorText(failure, copy.errors.loadFailed, copy) });
    }
  }, [checkPending, copy, latest, letGo, refresh, update]);

  const recordCash = useCallback(
    async (request: CashMovementRequest) => {
      await runStep('cash', async () => {
        const { shift } = latest.current;
        if (!shift) return;
        // What is known of a movement still being checked stays in view.
        update((current) => ({
          cashError: '',
          cashCheck: pending.current?.shiftId === shift.id ? current.cashCheck : null,
        }));
        // The list the outcome is told by: the one held, else a fresh one.
        let before = listed.current?.shiftId === shift.id ? listed.current.movements : null;
        if (!before) {
          try {
            before = (await refresh(shift.id)).cashMovements;
          } catch (failure) {
            update({ cashError: offlineOrErrorText(failure, copy.errors.loadFailed, copy) });
            return;
          }
        }
        // On disk before the first send: a page that goes from here on leaves it to the next start.
        const entry: JournalMovement = {
          kind: 'movement',
          id: makeIdempotencyKey(`cash:${shift.id}`),
          shiftId: shift.id,
          body: request,
          before: matchingMovements(before, request),
          createdAt: new Date().toISOString(),
        };
        journal.claim(entry.id);
        try {
          await journal.put(entry);
        } catch {
          journal.release(entry.id);
          update({ cashError: copy.errors.diskFailed });
          return;
        }
        // A movement like it whose answer was lost is told by the shift's movements of
        // its kind: one recorded now would be counted as that one. This one waits until
        // that one is settled (the record has been read by now); another movement goes.
        if (sameMovementWaits(journal, entry)) {
          await journal.remove(entry.id);
          update({ cashError: copy.cash.earlierWaits });
          return;
        }
        // An install that has started ends the program: the movement waits for it.
        if (await isInstallRunning()) {
          await journal.remove(entry.id);
          update({ cashError: copy.errors.installing });
          return;
        }
        const cashNumber = cashOrder.current.next();
        let answer: unknown;
        try {
          answer = await promised(() => api.recordCashMovement(request));
        } catch (failure) {
          // Only a clear refusal of this first send says the movement was not recorded.
          if (givesUp(readMoneyFailure(failure), false)) {
            await journal.remove(entry.id);
            update({ cashError: cashRefusalText(failure, copy) });
            return;
          }
          movementMayHaveChanged();
          // The back office may still be recording it: when it failed goes to the
          // record too, for whoever tells its outcome (a disk that refuses it
          // leaves the client's deadline as the bound).
          const failedAt = now();
          await journal
            .put({ ...entry, unclearAt: new Date(failedAt).toISOString() })
            .catch(() => {});
          // One movement is followed here at a time: an earlier one goes to the settling.
          if (pending.current) await letGo(pending.current, false);
          pending.current = {
            shiftId: shift.id,
            request,
            before: entry.before,
            id: entry.id,
            judgeableAt: failedAt + movementSettleMs,
            release: holdStep('cashUnknown') ?? (() => {}),
          };
          await checkPending(shift.id);
          return;
        }
        await journal.remove(entry.id);
        movementMayHaveChanged();
        const totals = readShiftTotals(plainObject(answer)?.totals);
        const expected = totals && cashOrder.current.take(cashNumber) ? totals.expectedCash : null;
        update((current) => ({
          ...(expected !== null ? { expectedCash: expected } : {}),
          cashRecorded: current.cashRecorded + 1,
        }));
        // Recorded: a failure from here on is a failed load, never a refused
        // movement, so the cashier does not record it a second time.
        if (latest.current.shift?.id !== shift.id) return;
        try {
          await refresh(shift.id);
        } catch {
          update({ cashError: copy.errors.loadFailed });
        }
      });
    },
    [
      api,
      checkPending,
      copy,
      holdStep,
      journal,
      latest,
      letGo,
      movementMayHaveChanged,
      now,
      refresh,
      runStep,
      update,
    ],
  );

  const checkAgain = useCallback(async () => {
    const { shift } = latest.current;
    if (!shift) return;
    await runStep('other', () => checkPending(shift.id));
  }, [checkPending, latest, runStep]);

  const closeCashDrawer = useCallback(() => update({ cashOpen: false }), [update]);

  return { openCashDrawer, recordCash, checkAgain, closeCashDrawer };
}
