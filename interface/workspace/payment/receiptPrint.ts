/**
 * Printing a sale's receipt: the receipt is asked of the back office, put in
 * the print block, and the web view's print dialog opens for the page a
 * moment later.
 */
import { useCallback, useRef } from 'react';
import type { PosApi } from '../../api/posApi';
import type { PosCopy } from '../../i18n';
import { readSaleReceipt } from '../../printing/receipt';
import { offlineOrErrorText } from '../helpers';
import type { StepKind } from '../steps';
import type { WorkspaceState } from '../workspaceState';

/** How long after the receipt is stored the print dialog opens: the print block renders first. */
export const printDialogDelayMs = 50;

export interface ReceiptPrintSources {
  api: Pick<PosApi, 'fetchSaleReceipt'>;
  copy: PosCopy;
  update(change: Partial<WorkspaceState>): void;
  runStep<T>(kind: StepKind, fn: () => Promise<T>): Promise<T | undefined>;
  /** Opens the web view's print dialog for the page. */
  print?: () => void;
}

function openPrintDialog(): void {
  window.print();
}

/**
 * The print step: busy while the receipt is fetched; on success the receipt
 * is stored and the dialog opens 50 ms later; on failure the error line says
 * why (the offline text when no answer came), nothing is printed and the
 * receipt held stays.
 */
export function useReceiptPrint({
  api,
  copy,
  update,
  runStep,
  print = openPrintDialog,
}: ReceiptPrintSources): (saleId: string) => Promise<void> {
  const running = useRef(false);
  return useCallback(
    async (saleId: string) => {
      // One fetch at a time: a second press before the first has ended sends nothing.
      if (running.current) return;
      running.current = true;
      try {
        await runStep('other', async () => {
          let answer: unknown;
          try {
            answer = await api.fetchSaleReceipt(saleId);
          } catch (failure) {
            update({ error: offlineOrErrorText(failure, copy.errors.loadFailed, copy) });
            return;
          }
          const receipt = readSaleReceipt(answer);
          if (!receipt) {
            update({ error: copy.errors.loadFailed });
            return;
          }
          update({ printReceipt: receipt });
          setTimeout(print, printDialogDelayMs);
        });
      } finally {
        running.current = false;
      }
    },
    [api, copy, print, runStep, update],
  );
}
