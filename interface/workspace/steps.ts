/**
 * The workspace's running steps. Every back-office step runs through
 * `run`: the workspace is busy while any step runs (a count, so the first
 * step to finish does not clear it for the others), and the steps that must
 * not overlap refuse to start while another of them runs. A provider payment
 * waits for its customer across many steps; it is held with `hold` while it
 * is open.
 */
import { createContext, useContext } from 'react';

/** The steps and long-running flows the workspace tells apart. */
export type StepKind =
  | 'load'
  | 'openShift'
  | 'confirmSale'
  | 'qrBooking'
  | 'providerPayment'
  | 'park'
  | 'resume'
  | 'unlock'
  | 'closeShift'
  | 'return'
  | 'cash'
  /** A sale or return held until the back office answers it clearly. */
  | 'heldMoney'
  /** A cash movement whose answer was lost, until the shift's movements tell whether it was recorded. */
  | 'cashUnknown'
  | 'other';

/** Steps of which only one may run at a time: each refuses while another of them runs. */
export const exclusiveSteps: ReadonlySet<StepKind> = new Set<StepKind>([
  'openShift',
  'confirmSale',
  'qrBooking',
  'park',
  'resume',
  'unlock',
  'closeShift',
]);

/**
 * Steps during which money is on its way: the receipt is being paid for, a
 * refund or a cash movement is being booked, or one of them waits for a
 * clear answer. The receipt can't change, and sign-out, a language switch,
 * parking, resuming, closing the shift and installing an update wait until
 * they end (but see `receiptFreeSteps`).
 */
export const inFlightSteps: ReadonlySet<StepKind> = new Set<StepKind>([
  'confirmSale',
  'qrBooking',
  'providerPayment',
  'return',
  'cash',
  'heldMoney',
  'cashUnknown',
]);

/**
 * Money on its way that touches no receipt: a cash movement waiting to be
 * checked, which may wait for the connection a long time. Sign-out, a
 * language switch, closing the shift and an install wait for it; selling,
 * parking and a provider payment do not.
 */
export const receiptFreeSteps: ReadonlySet<StepKind> = new Set<StepKind>(['cashUnknown']);

/** What the views see of the running steps. */
export interface StepsView {
  /** At least one back-office step runs. */
  busy: boolean;
  /** Money is on its way: a sale, provider payment, return or cash movement, or one held. */
  inFlight: boolean;
  /** The kinds of the steps running now (held flows are not among them), each once. */
  running: readonly StepKind[];
}

export const idleSteps: StepsView = Object.freeze({ busy: false, inFlight: false, running: [] });

export class StepTracker {
  private readonly running = new Map<StepKind, number>();
  private readonly held = new Map<StepKind, number>();
  private busySteps = 0;
  private view: StepsView = idleSteps;

  constructor(private readonly onChange: (view: StepsView) => void = () => {}) {}

  /** The current view of the running steps. */
  current(): StepsView {
    return this.view;
  }

  /** Whether a step of this kind could start now. */
  canStart(kind: StepKind): boolean {
    if (!exclusiveSteps.has(kind)) return true;
    for (const other of exclusiveSteps) if (this.count(other) > 0) return false;
    return true;
  }

  /**
   * Runs one step. A step that may not overlap and finds another such step
   * running is refused: `fn` is not called and the result is `{ started: false }`.
   * A failure of `fn` reaches the caller after the step has ended.
   */
  async run<T>(
    kind: StepKind,
    fn: () => Promise<T>,
  ): Promise<{ started: true; value: T } | { started: false }> {
    if (!this.canStart(kind)) return { started: false };
    this.adjust(this.running, kind, 1);
    this.busySteps += 1;
    this.publish();
    try {
      return { started: true, value: await fn() };
    } finally {
      this.adjust(this.running, kind, -1);
      this.busySteps -= 1;
      this.publish();
    }
  }

  /**
   * Marks a long flow (a provider payment waiting for its customer) as under
   * way without making the workspace busy; gives its release, which works once.
   * Refused (null) like `run` when the kind may not overlap.
   */
  hold(kind: StepKind): (() => void) | null {
    if (!this.canStart(kind)) return null;
    this.adjust(this.held, kind, 1);
    this.publish();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.adjust(this.held, kind, -1);
      this.publish();
    };
  }

  /** Whether a step or a held flow of this kind is under way. */
  isRunning(kind: StepKind): boolean {
    return this.count(kind) > 0;
  }

  private count(kind: StepKind): number {
    return (this.running.get(kind) ?? 0) + (this.held.get(kind) ?? 0);
  }

  private adjust(table: Map<StepKind, number>, kind: StepKind, by: number): void {
    const next = (table.get(kind) ?? 0) + by;
    if (next > 0) table.set(kind, next);
    else table.delete(kind);
  }

  private publish(): void {
    const busy = this.busySteps > 0;
    const inFlight = [...inFlightSteps].some((kind) => this.count(kind) > 0);
    const running = [...this.running.keys()].sort();
    if (
      busy === this.view.busy &&
      inFlight === this.view.inFlight &&
      running.join() === this.view.running.join()
    ) {
      return;
    }
    this.view = { busy, inFlight, running };
    this.onChange(this.view);
  }
}

/** The running steps as the workspace gives them to what is drawn inside it. */
export const WorkspaceStepsContext = createContext<StepsView>(idleSteps);

/**
 * The workspace's running steps for content placed inside it (the header's
 * actions): sign-out and the language switch wait while money is on its way.
 */
export function useWorkspaceSteps(): StepsView {
  return useContext(WorkspaceStepsContext);
}
