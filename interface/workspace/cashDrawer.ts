/**
 * The cash drawer: cash put in and taken out during the shift, each with an
 * amount and a reason, and the cash the drawer should hold as the back office
 * last answered it. A newer answer is never overwritten by an older one.
 */
import { useCallback, useRef } from 'react';
import type { PosApi } from '../api/posApi';
import type { CashMovementRequest } from '../api/wire';
import { plainObject } from '../shell/plainObject';
import { promised, type FlowSources } from './flow';
import { errorText } from './helpers';
import { AnswerOrder, readShiftReport, readShiftTotals } from './shiftClose';
import type { WorkspaceState } from './workspaceState';

/**
 * The amount field's text after a change: only the digits 0 to 9 of the new
 * text; a text whose number would pass the largest safe integer keeps the
 * previous one.
 */
export function amountFieldText(previous: string, typed: string): string {
  const digits = typed.replace(/[^0-9]/g, '');
  return cashAmount(digits) > Number.MAX_SAFE_INTEGER ? previous : digits;
}

/** The amount the field's digits give; 0 without a digit. */
export function cashAmount(text: string): number {
  const digits = text.replace(/[^0-9]/g, '').replace(/^0+/, '');
  return digits === '' ? 0 : Number(digits);
}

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

export interface CashDrawerSources extends Pick<
  FlowSources,
  'copy' | 'latest' | 'update' | 'runStep'
> {
  environment: { api: Pick<PosApi, 'fetchShiftReport' | 'recordCashMovement'> };
}

export interface CashDrawerFlow {
  /** The header's drawer button: the sheet at once with what is held, then the shift's report. */
  openCashDrawer(): Promise<void>;
  /** The sheet's submit: records the movement, then refreshes the list. */
  recordCash(request: CashMovementRequest): Promise<void>;
  closeCashDrawer(): void;
}

export function useCashDrawerFlow({
  environment,
  copy,
  latest,
  update,
  runStep,
}: CashDrawerSources): CashDrawerFlow {
  const { api } = environment;
  // The expected cash and the list come from reports and records; each
  // answer is applied only when no later request's answer was applied first.
  const cashOrder = useRef(new AnswerOrder());
  const listOrder = useRef(new AnswerOrder());

  /** Fetches the report and applies it when still current; throws on failure. */
  const refresh = useCallback(
    async (shiftId: string) => {
      const cashNumber = cashOrder.current.next();
      const listNumber = listOrder.current.next();
      const report = readShiftReport(await promised(() => api.fetchShiftReport(shiftId)));
      if (!report) throw new Error(copy.errors.loadFailed);
      if (latest.current.shift?.id !== shiftId) return;
      const change: Partial<WorkspaceState> = {};
      if (listOrder.current.take(listNumber)) change.movements = report.cashMovements;
      if (cashOrder.current.take(cashNumber)) change.expectedCash = report.totals.expectedCash;
      update(change);
    },
    [api, copy, latest, update],
  );

  const openCashDrawer = useCallback(async () => {
    const { shift } = latest.current;
    if (!shift) return;
    update({ cashError: '', cashOpen: true });
    try {
      await refresh(shift.id);
    } catch (failure) {
      update({ cashError: errorText(failure, copy.errors.loadFailed, copy) });
    }
  }, [copy, latest, refresh, update]);

  const recordCash = useCallback(
    async (request: CashMovementRequest) => {
      await runStep('other', async () => {
        update({ cashError: '' });
        const cashNumber = cashOrder.current.next();
        try {
          const answer = await promised(() => api.recordCashMovement(request));
          const totals = readShiftTotals(plainObject(answer)?.totals);
          if (totals && cashOrder.current.take(cashNumber)) {
            update({ expectedCash: totals.expectedCash });
          }
        } catch (failure) {
          update({ cashError: errorText(failure, copy.cash.tooMuch, copy) });
          return;
        }
        // Recorded: a failure from here on is a failed load, never a refused
        // movement, so the cashier does not record it a second time.
        const { shift } = latest.current;
        if (!shift) return;
        try {
          await refresh(shift.id);
        } catch (failure) {
          update({ cashError: errorText(failure, copy.errors.loadFailed, copy) });
        }
      });
    },
    [api, copy, latest, refresh, runStep, update],
  );

  const closeCashDrawer = useCallback(() => update({ cashOpen: false }), [update]);

  return { openCashDrawer, recordCash, closeCashDrawer };
}
