// The payment flow run on its own over a workspace state held as the
// controller holds it, for the tests of a sale's confirmation.
import { usePaymentFlow } from '../payment';
import type { WorkspaceState } from '../workspaceState';
import { useTestFlowState } from './flowState.fixture';

type PaymentFlowSources = Parameters<typeof usePaymentFlow>[0];

export function useTestPaymentFlow(
  sources: Pick<PaymentFlowSources, 'environment' | 'copy' | 'journal' | 'now'>,
  first: WorkspaceState | (() => WorkspaceState),
) {
  const { state, latest, update, runStep, goTo } = useTestFlowState(first);
  const flow = usePaymentFlow({ ...sources, state, latest, update, goTo, runStep });
  return { state, flow, update };
}
