// The returns flow's test fixture: the flow over a workspace state of its
// own, composed as the controller composes it, with the calls a test gives.
import { renderHook } from '@testing-library/react';
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { posCopyFor } from '../i18n';
import { useReturnsFlow, type ReturnsFlowSources } from './returns';
import { StepTracker, type StepKind } from './steps';
import { initialWorkspaceState, type WorkspaceState } from './workspaceState';

export function mountReturnsFlow(
  api: ReturnsFlowSources['environment']['api'],
  start: Partial<WorkspaceState> = {},
) {
  const copy = posCopyFor('ru');
  return renderHook(() => {
    const [state, setState] = useState<WorkspaceState>(() => ({
      ...initialWorkspaceState('sale'),
      loading: false,
      hasShift: true,
      ...start,
    }));
    const latest = useRef(state);
    useLayoutEffect(() => {
      latest.current = state;
    }, [state]);
    const update = useCallback(
      (change: Partial<WorkspaceState> | ((state: WorkspaceState) => Partial<WorkspaceState>)) =>
        setState((current) => ({
          ...current,
          ...(typeof change === 'function' ? change(current) : change),
        })),
      [],
    );
    const [tracker] = useState(() => new StepTracker());
    const runStep = useCallback(
      async <T>(kind: StepKind, fn: () => Promise<T>) => {
        const outcome = await tracker.run(kind, fn);
        return outcome.started ? outcome.value : undefined;
      },
      [tracker],
    );
    const flow = useReturnsFlow({
      environment: { api },
      copy,
      latest,
      update,
      goTo: () => {},
      runStep,
    });
    return { state, flow };
  });
}
