/**
 * Printing a sale's receipt: the receipt is asked of the back office, put in
 * the print block, and the web view's print dialog opens for the page a
 * moment later.
 */
import { useCallback, useRef } from 'react';
import type { PosApi } from '../api/posApi';
import type { PosCopy } from '../i18n';
import { readSaleReceipt } from '../printing/receipt';
import { errorText } from './helpers';
import type { StepKind } from './steps';
import type { WorkspaceState } from './workspaceState';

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
 * why, nothing is printed and the receipt held stays.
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
          try {
            const receipt = readSaleReceipt(await api.fetchSaleReceipt(saleId));
            if (!receipt) throw new Error(copy.errors.loadFailed);
            update({ printReceipt: receipt });
            setTimeout(print, printDialogDelayMs);
          } catch (failure) {
            update({ error: errorText(failure, copy.errors.loadFailed, copy) });
          }
        });
      } finally {
        running.current = false;
      }
    },
    [api, copy, print, runStep, update],
  );
}
