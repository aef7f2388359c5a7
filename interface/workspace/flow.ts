/**
 * What the workspace's flows share: the change of state they report, the
 * members of the workspace each of them is handed (each picks the ones it
 * uses), and the call that turns a throw into a failed promise.
 */
import { useEffect, useRef, type RefObject } from 'react';
import type { PosCopy } from '../i18n';
import type { PosScreen } from './routes';
import type { StepKind, StepTracker } from './steps';
import { newReceiptId, type WorkspaceState } from './workspaceState';

/** A change of the workspace's state: the members to set, or what to set from the state as it stands. */
export type StateChange =
  Partial<WorkspaceState> | ((state: WorkspaceState) => Partial<WorkspaceState>);

/** The workspace's members a flow may be handed. */
export interface FlowSources {
  copy: PosCopy;
  /** The state of this render. */
  state: WorkspaceState;
  /** The state as last rendered, read when a step starts. */
  latest: RefObject<WorkspaceState>;
  update(change: StateChange): void;
  goTo(screen: PosScreen): void;
  /** Runs one back-office step; undefined when a step that may not overlap is refused. */
  runStep<T>(kind: StepKind, fn: () => Promise<T>): Promise<T | undefined>;
  /** Marks a long flow as under way; its release, or null when refused. */
  holdStep(kind: StepKind): (() => void) | null;
}

/** Calls `call`; a throw inside it arrives as the promise's failure instead of escaping. */
export function promised<T>(call: () => Promise<T>): Promise<T> {
  return new Promise((resolve) => resolve(call()));
}

/** The state with `change` applied; goods going into an empty cart start a new receipt. */
export function withChange(state: WorkspaceState, change: StateChange): WorkspaceState {
  const next = { ...state, ...(typeof change === 'function' ? change(state) : change) };
  if (state.cart.length === 0 && next.cart.length > 0 && next.receiptId === state.receiptId) {
    next.receiptId = newReceiptId();
  }
  return next;
}

/** Runs one step on `tracker`: the step's value, or undefined when the step is refused. */
export async function runTrackedStep<T>(
  tracker: StepTracker,
  kind: StepKind,
  fn: () => Promise<T>,
): Promise<T | undefined> {
  const outcome = await tracker.run(kind, fn);
  return outcome.started ? outcome.value : undefined;
}

/** True while the calling component is mounted: answers that arrive after it went change nothing. */
export function useAlive(): RefObject<boolean> {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
