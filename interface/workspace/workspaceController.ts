// The workspace's controller: the one owner of the workspace's state, wiring
// the capability folders' flows together. What it draws is PosWorkspace.tsx.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { fetchProfile } from '../api/posApi';
import type { Shift } from '../api/wire';
import { posCopyFor, type PosCopy } from '../i18n';
import { plainObject } from '../shell/plainObject';
import type { PosEnvironment } from './environment';
import { runTrackedStep, withChange, type StateChange } from './flow';
import { applyProfileTheme } from './header';
import { errorText, offlineOrErrorText, workspaceTotals, type WorkspaceTotals } from './helpers';
import { useIdleTimer } from './lock';
import {
  MoneyJournal,
  queueCopyKeeper,
  readOfflineQueue,
  useMoneyOnItsWay,
  type QueuedSale,
} from './money';
import { readLockMarker, writeLockMarker } from './offlineRecords';
import {
  readSaleResponse,
  usePaymentFlow,
  type PaymentFlow,
  useProviderPaymentFlow,
  type ProviderPaymentFlow,
} from './payment';
import { useOfflineQueue, useRefusedSales, type RefusedSalesFlow } from './queue';
import {
  listedParkedDiscounts,
  readParkedDiscounts,
  useParkedFlow,
  type ParkedFlow,
} from './receipt';
import { readParkedReceipts, readShiftState, readWarehouses } from './records';
import { useReturnsFlow, type ReturnsFlow } from './returns';
import { screenInFront, useSearchFocus, useSaleFlow, type SaleFlow } from './sale';
import { withRestartChange } from './restartReport';
import { useMoneySettling } from './settling';
import {
  keypadNumber,
  useShiftCloseFlow,
  type ShiftCloseFlow,
  useCashDrawerFlow,
  type CashDrawerFlow,
} from './shift';
import {
  guardPosScreen,
  posScreenFromPath,
  posScreenPath,
  visibleWarehouses,
  type PosScreen,
  type WarehouseView,
} from './routes';
import {
  StepTracker,
  idleSteps,
  inFlightSteps,
  receiptFreeSteps,
  type StepKind,
  type StepsView,
} from './steps';
import {
  initialWorkspaceState,
  loadedWarehouseId,
  receiptResetFor,
  screenFlagsOf,
  type WorkspaceState,
} from './workspaceState';

/** The state with `shift` set; a shift of another id resets the receipt around it. */
export function withShift(state: WorkspaceState, shift: Shift | null): WorkspaceState {
  if ((state.shift?.id ?? null) === (shift?.id ?? null)) return { ...state, shift };
  return {
    ...state,
    ...receiptResetFor(shift),
    shift,
    ...(shift === null ? { paymentGroups: null, parkedReceipts: [] } : {}),
  };
}

/** The workspace's values derived from its state on every change. */
export interface WorkspaceDerived extends WorkspaceTotals {
  boundWarehouseId: string;
  warehouseView: WarehouseView;
}

export interface WorkspaceController {
  state: WorkspaceState;
  derived: WorkspaceDerived;
  steps: StepsView;
  copy: PosCopy;
  /** Changes the workspace's state; the views' plain choices go through it. */
  update(change: StateChange): void;
  /**
   * Runs one back-office step: busy while it runs; a step that may not
   * overlap another is refused while one runs (gives undefined).
   */
  runStep<T>(kind: StepKind, fn: () => Promise<T>): Promise<T | undefined>;
  /** Marks a long flow as under way; its release, or null when refused. */
  holdStep(kind: StepKind): (() => void) | null;
  loadWorkspace(): Promise<void>;
  goTo(screen: PosScreen): void;
  beginShift(): Promise<void>;
  /** The sale screen's search, shelf and cart. */
  sale: SaleFlow;
  /** Payment, the sale's confirmation and what follows it. */
  payment: PaymentFlow;
  /** The provider (QR) payment: start, poll, booking once paid, cancel. */
  provider: ProviderPaymentFlow;
  /** The shift report, the close screen and the close. */
  shiftClose: ShiftCloseFlow;
  /** Cash put into and taken out of the drawer. */
  cashDrawer: CashDrawerFlow;
  /** Returns against a past sale. */
  returns: ReturnsFlow;
  /** Parking the open receipt and taking a parked one back. */
  parked: ParkedFlow;
  /** Locks the workspace at once (the header's step-away button and the idle timer). */
  lockNow(): void;
  /** Sends the cashier's password; the workspace unlocks when the back office accepts it. */
  unlockWorkspace(password: string): Promise<void>;
  /** One pass over the stored offline queue; asked for during a pass, it runs once more after it. */
  flushOfflineQueue(): Promise<void>;
  /** Leaves the done screen for the next sale. */
  nextSale(): void;
  /**
   * A change of the open receipt (its lines, customer, discount, parking),
   * refused with a word while money is on its way for it, and left undone
   * while a park takes the receipt away.
   */
  receiptChange<A extends unknown[]>(change: (...args: A) => void): (...args: A) => void;
  /** A change of the amounts or "Назад", refused while the receipt is being paid or held. */
  amountChange<A extends unknown[]>(change: (...args: A) => void): (...args: A) => void;
  /** The receipt is being paid or waits for a clear answer: its amounts and "Назад" wait. */
  receiptPaying: boolean;
  /** Another money step is under way: a provider payment can't start. */
  providerBlocked: boolean;
  /** The sheet of sales the back office refused for good, and their "handled" mark. */
  refused: RefusedSalesFlow;
}

/** Whether the stored lock marker locks this cashier: only a marker with their own id does. */
export function lockedAtStart(storage: PosEnvironment['storage'], userId: string | null): boolean {
  return userId !== null && readLockMarker(storage) === userId;
}

/** The workspace controller: owns the whole state and runs every step. */
export function useWorkspaceController(environment: PosEnvironment): WorkspaceController {
  const { api, navigation, locale, storage, transport, register, idleLockMs, answers } =
    environment;
  const copy = useMemo(() => posCopyFor(locale), [locale]);

  const [state, setState] = useState(() => {
    const userId = transport.session()?.user.id ?? null;
    return {
      ...initialWorkspaceState(posScreenFromPath(navigation.initialPath)),
      userId,
      // A lock stored by this cashier covers the very first render.
      locked: lockedAtStart(storage, userId),
      queue: readOfflineQueue(storage),
      parkedDiscounts: readParkedDiscounts(storage),
      online: navigator.onLine,
    };
  });
  const update = useCallback((change: StateChange) => {
    setState((current) => withChange(current, change));
  }, []);
  // The latest state, for steps that read it when they start.
  const latest = useRef(state);
  useLayoutEffect(() => {
    latest.current = state;
  }, [state]);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const [steps, setSteps] = useState<StepsView>(idleSteps);
  const [tracker] = useState(() => new StepTracker(setSteps));
  const runStep = useCallback(
    <T>(kind: StepKind, fn: () => Promise<T>) => runTrackedStep(tracker, kind, fn),
    [tracker],
  );
  const holdStep = useCallback((kind: StepKind) => tracker.hold(kind), [tracker]);

  const goTo = useCallback(
    (screen: PosScreen) => {
      update({ screen });
      const path = posScreenPath(locale, screen);
      if (path !== navigation.currentPath) navigation.push(path, { posScreen: screen });
    },
    [locale, navigation, update],
  );

  const loadWorkspace = useCallback(async () => {
    await runStep('load', async () => {
      update({ loading: true, loadFailed: false, warehousesFailed: false, error: '' });
      const warehousesAnswer = api.fetchRegisterWarehouses().then(
        (answer) => ({ list: readWarehouses(answer), failure: null }),
        (failure: unknown) => ({ list: [], failure }),
      );
      try {
        const [shiftState, { list: warehouses, failure: warehousesFailure }] = await Promise.all([
          api.fetchShiftState().then(readShiftState),
          warehousesAnswer,
        ]);
        if (!alive.current) return;
        setState((current) => {
          const hasShift = shiftState.shift !== null;
          return {
            ...withShift(current, shiftState.shift),
            expired: shiftState.expired,
            warehouses,
            warehouseId: loadedWarehouseId(current.warehouseId, warehouses),
            hasShift,
            // Only the opening screen needs the list: with a shift open its
            // failure waits there, for after the close.
            warehousesFailed: warehousesFailure !== null,
            ...(warehousesFailure !== null && !hasShift
              ? { error: errorText(warehousesFailure, copy.errors.loadFailed, copy) }
              : {}),
            screen: hasShift
              ? guardPosScreen(posScreenFromPath(navigation.currentPath, true), {
                  hasCart: false,
                  hasSale: false,
                  hasTotals: false,
                })
              : 'shift',
            loading: false,
          };
        });
      } catch (failure) {
        if (!alive.current) return;
        update({
          error: errorText(failure, copy.errors.loadFailed, copy),
          loadFailed: true,
          loading: false,
        });
      }
    });
  }, [api, copy, navigation, runStep, update]);

  const beginShift = useCallback(async () => {
    const { warehouseId, openingCash, loadFailed, warehouses } = latest.current;
    if (warehouseId === '' || loadFailed) return;
    // A bound point the cashier's list lacks opens no shift in another warehouse.
    if (visibleWarehouses(warehouses, register?.warehouseId ?? '').missing) return;
    await runStep('openShift', async () => {
      update({ error: '' });
      try {
        const opened = await api.openShift({
          warehouseId,
          openingCash: keypadNumber(openingCash),
        });
        const shift = readShiftState({ shift: opened, expired: false }).shift;
        if (!alive.current) return;
        if (!shift) throw new Error(copy.errors.loadFailed);
        setState((current) => ({ ...withShift(current, shift), expired: false }));
        goTo('sale');
      } catch (failure) {
        if (alive.current) update({ error: errorText(failure, copy.errors.loadFailed, copy) });
      }
    });
  }, [api, copy, goTo, register, runStep, update]);

  const lockNow = useCallback(() => {
    const { userId } = latest.current;
    update({ lockError: '', locked: true });
    writeLockMarker(storage, userId);
  }, [storage, update]);

  const unlockWorkspace = useCallback(
    async (password: string) => {
      // One unlock at a time: a second Enter while the first is in flight sends nothing.
      await runStep('unlock', async () => {
        update({ lockError: '' });
        try {
          await api.unlockPos(password);
          if (!alive.current) return;
          update({ locked: false });
          writeLockMarker(storage, null);
        } catch (failure) {
          if (!alive.current) return;
          update({
            lockError: offlineOrErrorText(failure, copy.lock.wrong, copy),
          });
        }
      });
    },
    [api, copy, runStep, storage, update],
  );

  // The signed-in cashier follows the transport's session; their own stored lock covers them.
  const [transportSeen, setTransportSeen] = useState(transport);
  if (transportSeen !== transport) {
    setTransportSeen(transport);
    const userId = transport.session()?.user.id ?? null;
    if (userId !== state.userId) {
      setState((current) => ({ ...current, userId, locked: lockedAtStart(storage, userId) }));
    }
  }

  // The idle lock counts while a cashier is known and the workspace is not locked.
  useIdleTimer(state.userId !== null && !state.locked, idleLockMs, lockNow);

  // The first load, once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void loadWorkspace();
  }, [loadWorkspace]);

  // The theme the user keeps in the profile, once; the stored one stays on failure.
  const profileAsked = useRef(false);
  useEffect(() => {
    if (profileAsked.current) return;
    profileAsked.current = true;
    fetchProfile(transport).then(
      (answer) => applyProfileTheme(plainObject(answer)?.user),
      () => {},
    );
  }, [transport]);

  // Back and forward moves decode the address with what the workspace holds now.
  useEffect(
    () =>
      navigation.subscribe(() =>
        setState((current) => ({
          ...current,
          screen: guardPosScreen(
            posScreenFromPath(navigation.currentPath, current.hasShift),
            screenFlagsOf(current),
          ),
        })),
      ),
    [navigation],
  );

  // The connection belief follows the web view's offline event, and any
  // answer of the back office (a search, a look-up, a report) ends it.
  useEffect(() => {
    const offline = () => update({ online: false });
    window.addEventListener('offline', offline);
    return () => window.removeEventListener('offline', offline);
  }, [update]);
  useEffect(
    () =>
      answers.subscribe(() => {
        if (!latest.current.online) update({ online: true });
      }),
    [answers, update],
  );

  const boundWarehouseId = register?.warehouseId ?? '';
  const warehouseView = useMemo(
    () => visibleWarehouses(state.warehouses, boundWarehouseId),
    [state.warehouses, boundWarehouseId],
  );

  // A bound point that the register's list does not lack is the shift's
  // warehouse, chosen whenever the binding or its presence in the list changes.
  const boundMissing = warehouseView.missing;
  const [boundSeen, setBoundSeen] = useState({ id: '', missing: false });
  if (boundSeen.id !== boundWarehouseId || boundSeen.missing !== boundMissing) {
    setBoundSeen({ id: boundWarehouseId, missing: boundMissing });
    if (boundWarehouseId !== '' && !boundMissing && state.warehouseId !== boundWarehouseId) {
      setState((current) => ({ ...current, warehouseId: boundWarehouseId }));
    }
  }

  // The shift's parked receipts; the payment methods come with the payment flow.
  const shiftId = state.shift?.id ?? null;
  useEffect(() => {
    if (shiftId === null) return;
    let current = true;
    api.fetchParkedReceipts().then(
      (answer) => {
        if (!current) return;
        const parkedReceipts = readParkedReceipts(answer);
        update({ parkedReceipts, parkedDiscounts: listedParkedDiscounts(storage, parkedReceipts) });
      },
      () => {
        if (current) update({ parkedReceipts: [] });
      },
    );
    return () => {
      current = false;
    };
  }, [api, shiftId, state.warehouseId, storage, update]);

  // Money steps go through the write-ahead record: on disk before they are sent.
  const [journal] = useState(() => new MoneyJournal());
  const [keepQueueCopy] = useState(() => queueCopyKeeper());

  // A sale or return held for a clear answer counts as money on its way.
  const heldMoney = state.heldSale !== null || state.heldReturn !== null;
  useEffect(() => {
    if (!heldMoney) return;
    return tracker.hold('heldMoney') ?? undefined;
  }, [heldMoney, tracker]);
  // Money on its way that holds the receipt; a cash movement waiting to be checked does not.
  const receiptInFlight = useCallback(
    () => [...inFlightSteps].some((kind) => !receiptFreeSteps.has(kind) && tracker.isRunning(kind)),
    [tracker],
  );
  // Of that, other than a provider payment, which may only start beside none.
  const otherMoneyInFlight = useCallback(
    () =>
      [...inFlightSteps].some(
        (kind) =>
          kind !== 'providerPayment' && !receiptFreeSteps.has(kind) && tracker.isRunning(kind),
      ),
    [tracker],
  );

  // What every flow reads and drives the workspace through; each takes its part.
  const sources = { environment, copy, state, latest, update, goTo, runStep, holdStep };
  useMoneySettling({ ...sources, journal, keepQueueCopy });
  // A park takes the receipt as it stands: nothing changes it until the answer comes.
  const receiptHeld = useCallback(
    () => receiptInFlight() || tracker.isRunning('park'),
    [receiptInFlight, tracker],
  );
  const sale = useSaleFlow({ ...sources, receiptFrozen: receiptHeld });
  const provider = useProviderPaymentFlow({
    ...sources,
    busy: steps.busy,
    journal,
    otherMoneyInFlight,
  });
  const payment = usePaymentFlow({ ...sources, provider, journal, keepQueueCopy });

  const receiptPaying = useCallback(
    () =>
      latest.current.heldSale !== null ||
      tracker.isRunning('confirmSale') ||
      tracker.isRunning('qrBooking'),
    [tracker],
  );
  const parked = useParkedFlow({ ...sources, api, storage, inFlight: receiptInFlight });
  const returns = useReturnsFlow({ ...sources, journal });

  const setShift = useCallback(
    (shift: Shift | null) => setState((current) => withShift(current, shift)),
    [],
  );
  // The close waits for all money on its way, a cash movement waiting to be checked too.
  const moneyInFlight = useCallback(() => tracker.current().inFlight, [tracker]);
  const shiftClose = useShiftCloseFlow({ ...sources, setShift, inFlight: moneyInFlight, journal });
  // What the close screen, sign-out, the language switch and an install wait for.
  const moneyMoving = useMoneyOnItsWay(steps.inFlight, journal);
  const moneySteps = useMemo(() => ({ ...steps, inFlight: moneyMoving }), [steps, moneyMoving]);
  const cashDrawer = useCashDrawerFlow({ ...sources, journal });

  // A sale an earlier run left, booked by the queue: its receipt number goes to the restart's sheet.
  const restartSaleBooked = useCallback(
    (entry: QueuedSale, answer: unknown) => {
      const { sale } = readSaleResponse(answer, entry.id);
      update((current) =>
        current.restartItems.some((item) => item.id === entry.id)
          ? {
              restartItems: withRestartChange(current.restartItems, entry.id, {
                outcome: 'booked',
                receiptNumber: sale.receiptNumber,
                saleId: sale.id === entry.id ? null : sale.id,
              }),
            }
          : {},
      );
    },
    [update],
  );
  const flushOfflineQueue = useOfflineQueue({
    environment,
    copy,
    queue: state.queue,
    update,
    onBooked: restartSaleBooked,
  });
  const refused = useRefusedSales({ environment, copy, update });

  // "Новая продажа" of the done screen; a scan typed there starts it too.
  const nextSale = useCallback(() => {
    // The next sale starts without the last one's print failure.
    update({ printReceipt: null, error: '' });
    goTo('sale');
  }, [goTo, update]);
  // Every scan lands in the receipt: the search field takes the focus back,
  // and keys typed on a button go into it, while the sale screen is in front.
  const sheetOpen = refused.open || state.restartOpen;
  useSearchFocus({
    field: sale.searchField,
    inFront: screenInFront(state, 'sale') && !sheetOpen,
    startSale: screenInFront(state, 'done') && !sheetOpen ? nextSale : undefined,
    cart: state.cart,
    onQuery: sale.typeQuery,
  });

  const derived = useMemo<WorkspaceDerived>(
    () => ({
      ...workspaceTotals(state),
      boundWarehouseId,
      warehouseView,
    }),
    [state, boundWarehouseId, warehouseView],
  );

  return {
    state,
    derived,
    steps: moneySteps,
    copy,
    update,
    runStep,
    holdStep,
    loadWorkspace,
    goTo,
    beginShift,
    sale,
    payment,
    provider,
    shiftClose,
    cashDrawer,
    returns,
    parked,
    lockNow,
    unlockWorkspace,
    flushOfflineQueue,
    nextSale,
    receiptChange:
      <A extends unknown[]>(change: (...args: A) => void) =>
      (...args: A) => {
        if (receiptInFlight()) update({ error: copy.payment.receiptLocked });
        else if (!receiptHeld()) change(...args);
      },
    amountChange:
      <A extends unknown[]>(change: (...args: A) => void) =>
      (...args: A) => {
        if (!receiptPaying()) change(...args);
      },
    receiptPaying:
      state.heldSale !== null || tracker.isRunning('confirmSale') || tracker.isRunning('qrBooking'),
    providerBlocked: otherMoneyInFlight(),
    refused,
  };
}
