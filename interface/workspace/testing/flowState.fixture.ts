// A workspace state held as the controller holds it, for tests that run a
// flow on its own: the state, the latest state, update, a real step tracker
// with runStep and holdStep, and goTo that sets the screen.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { runTrackedStep, withChange, type StateChange } from '../flow';
import type { PosScreen } from '../routes';
import { StepTracker, type StepKind, type StepsView } from '../steps';
import { initialWorkspaceState, type CartLine, type WorkspaceState } from '../workspaceState';

export function useTestFlowState(
  first: WorkspaceState | (() => WorkspaceState),
  onSteps?: (view: StepsView) => void,
) {
  const [state, setState] = useState(first);
  const latest = useRef(state);
  useLayoutEffect(() => {
    latest.current = state;
  }, [state]);
  const update = useCallback(
    (change: StateChange) => setState((current) => withChange(current, change)),
    [],
  );
  const [tracker] = useState(() => new StepTracker(onSteps));
  const runStep = useCallback(
    <T>(kind: StepKind, fn: () => Promise<T>) => runTrackedStep(tracker, kind, fn),
    [tracker],
  );
  const holdStep = useCallback((kind: StepKind) => tracker.hold(kind), [tracker]);
  const goTo = useCallback((screen: PosScreen) => update({ screen }), [update]);
  return { state, setState, latest, update, tracker, runStep, holdStep, goTo };
}

/** A cart line whose title and code are its product's id. */
export function testLine(productId: string, price: number, quantity = 1): CartLine {
  return { productId, title: productId, sku: productId, price, quantity, imageUrl: null };
}

/** The workspace loaded on `screen` with a shift open, changed by `change`. */
export function shiftOpenState(
  screen: PosScreen,
  change: Partial<WorkspaceState> = {},
): WorkspaceState {
  return {
    ...initialWorkspaceState(screen),
    loading: false,
    hasShift: true,
    shift: { id: 'sh1', warehouseId: 'wh-1', openedAt: '' },
    ...change,
  };
}
