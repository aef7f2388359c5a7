// The returns flow's test fixture: the flow over a workspace state of its
// own, composed as the controller composes it, with the calls a test gives.
import { renderHook } from '@testing-library/react';
import { posCopyFor } from '../../i18n';
import { MoneyJournal } from '../money';
import { useReturnsFlow, type ReturnsFlowSources } from './returns';
import { memoryJournalStore } from '../testing/journal.fixture';
import { useTestFlowState } from '../testing/flowState.fixture';
import { initialWorkspaceState, type WorkspaceState } from '../workspaceState';

export function mountReturnsFlow(
  api: ReturnsFlowSources['environment']['api'],
  start: Partial<WorkspaceState> = {},
  journal = new MoneyJournal(() => Promise.resolve(memoryJournalStore())),
) {
  const copy = posCopyFor('ru');
  return renderHook(() => {
    const { state, latest, update, runStep } = useTestFlowState(() => ({
      ...initialWorkspaceState('sale'),
      loading: false,
      hasShift: true,
      ...start,
    }));
    const flow = useReturnsFlow({
      environment: { api },
      copy,
      latest,
      update,
      goTo: () => {},
      runStep,
      journal,
    });
    return { state, flow };
  });
}
