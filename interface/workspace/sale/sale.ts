/**
 * The sale screen's operations over the workspace state: the product search
 * with its offline fall-back, the shelf load and the cart's editing steps.
 */
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import type { PosApi } from '../../api/posApi';
import type { PosProduct } from '../../api/wire';
import { addedToCart, changedQuantity } from './cart';
import type { PosEnvironment } from '../environment';
import type { FlowSources } from '../flow';
import { isExactCodeMatch, titleOf as pickTitle } from '../helpers';
import { isNetworkError, loadShelf, saveShelf, searchShelf } from '../offlineRecords';
import { readProducts } from '../records';
import type { WorkspaceState } from '../workspaceState';

/** The pause after the last keystroke before a search leaves. */
export const searchDelayMs = 180;

export interface SaleFlowSources extends Pick<FlowSources, 'state' | 'latest' | 'update'> {
  environment: Pick<PosEnvironment, 'api' | 'storage' | 'localization'>;
  /** The receipt can't change now (money or a park on its way): a scanned code is listed, not added. */
  receiptFrozen?: () => boolean;
}

export interface SaleFlow {
  /** The search field, where the scanner types (kept focused by the workspace). */
  searchField: RefObject<HTMLInputElement | null>;
  /** A product's display title in the window's languages. */
  titleOf(product: PosProduct): string;
  /** One more of the product in the cart. */
  addToCart(product: PosProduct): void;
  /** A picked product goes into the cart and the search is emptied. */
  pickProduct(product: PosProduct): void;
  changeQuantity(productId: string, step: 1 | -1): void;
  clearCart(): void;
  /** The search field's text as the cashier (or the scanner) typed it. */
  typeQuery(text: string): void;
  /**
   * Enter in the search field: the text is looked up at once, on its own,
   * and stays in the field selected, so the next key typed replaces it. Its
   * single exact match goes into the cart even when the next code's keys
   * have come since; its list, or "nothing found", shows only while the
   * field still holds it.
   */
  scan(text: string): void;
}

/** One product request; whatever goes wrong on the way arrives as its failure. */
function askProducts(api: PosApi, query: string, warehouseId: string): Promise<unknown> {
  return new Promise((resolve) => resolve(api.fetchPosProducts(query, warehouseId)));
}

/** The sale screen's search, shelf and cart, run over the workspace's state. */
export function useSaleFlow({
  environment,
  state,
  latest,
  update,
  receiptFrozen = () => false,
}: SaleFlowSources): SaleFlow {
  const { api, storage, localization } = environment;
  const searchField = useRef<HTMLInputElement | null>(null);
  // The typed search of the field's text: Enter scans it (at once, or
  // marks it a scan when it has gone already).
  const pendingSearch = useRef<{ text: string; scan(): void; cancel(): void } | null>(null);
  // Counts the cashier's edits of the field: a scan of its own still "shows"
  // while none came since its Enter.
  const fieldEdits = useRef(0);
  // The text of the last scan: when the field's state catches up with it,
  // its search has gone out already.
  const scannedText = useRef<string | null>(null);

  const frozenNow = useRef(receiptFrozen);
  useEffect(() => {
    frozenNow.current = receiptFrozen;
  }, [receiptFrozen]);
  const titleOf = useCallback(
    (product: PosProduct) => pickTitle(product, localization),
    [localization],
  );

  // The search reads the title rule of the moment without running again when it changes.
  const latestTitleOf = useRef(titleOf);
  useEffect(() => {
    latestTitleOf.current = titleOf;
  }, [titleOf]);

  const addToCart = useCallback(
    (product: PosProduct) =>
      update((current) => ({ cart: addedToCart(current.cart, product, titleOf(product)) })),
    [titleOf, update],
  );

  const pickProduct = useCallback(
    (product: PosProduct) => {
      fieldEdits.current += 1;
      update((current) => ({
        cart: addedToCart(current.cart, product, titleOf(product)),
        query: '',
        results: [],
      }));
    },
    [titleOf, update],
  );

  const changeQuantity = useCallback(
    (productId: string, step: 1 | -1) =>
      update((current) => ({ cart: changedQuantity(current.cart, productId, step) })),
    [update],
  );

  const clearCart = useCallback(() => update({ cart: [] }), [update]);

  /**
   * One product lookup of the shift's warehouse and what its answer does.
   * While `shown()` holds, its list (or the stored shelf's, offline) shows
   * and a single exact match empties the field; a scan's single exact match
   * goes into the cart even when it no longer shows. An answer for another
   * shift changes nothing.
   */
  const lookUp = useCallback(
    (
      text: string,
      shift: { id: string; warehouseId: string },
      shown: () => boolean,
      scanned: () => boolean,
    ) => {
      const sameShift = (current: WorkspaceState) => current.shift?.id === shift.id;
      askProducts(api, text, shift.warehouseId).then(
        (answer) => {
          const found = readProducts(answer);
          // One product in the answer as sent: an unreadable twin left out of
          // `found` still means the code is shared, and nothing is added.
          const only = Array.isArray(answer) && answer.length === 1 ? found[0] : undefined;
          const exact = only && isExactCodeMatch(only, text) && !frozenNow.current() ? only : null;
          update((current) => {
            if (!sameShift(current)) return {};
            const showing = shown();
            if (exact && (showing || scanned())) {
              return {
                cart: addedToCart(current.cart, exact, latestTitleOf.current(exact)),
                ...(showing ? { query: '', results: [], searching: false } : {}),
              };
            }
            return showing ? { results: found, searching: false } : {};
          });
        },
        (failure: unknown) => {
          update((current) => {
            if (!sameShift(current) || !shown()) return {};
            return isNetworkError(failure)
              ? {
                  online: false,
                  results: searchShelf(loadShelf(storage, shift.warehouseId), text),
                  searching: false,
                }
              : { results: [], searching: false };
          });
        },
      );
    },
    [api, storage, update],
  );

  const shift = state.shift;
  const shiftId = shift?.id ?? null;
  const warehouseId = shift?.warehouseId ?? '';
  const { query, shelfVersion } = state;

  // The typed search: 180 ms after the last change of the text or the
  // shift's warehouse; an overtaken run changes nothing.
  useEffect(() => {
    const text = query.trim();
    if (shiftId === null || text === '') {
      scannedText.current = null;
      update({ results: [], searching: false });
      return;
    }
    const lastScan = scannedText.current;
    if (lastScan !== null && !lastScan.startsWith(text)) scannedText.current = null;
    // The field has caught up with a scan whose search has gone already.
    if (text === lastScan) return;
    let current = true;
    let sent = false;
    let scanned = false;
    const send = () => {
      if (sent) return;
      sent = true;
      window.clearTimeout(timer);
      update({ searching: true });
      lookUp(
        text,
        { id: shiftId, warehouseId },
        () => current,
        () => scanned,
      );
    };
    const timer = window.setTimeout(send, searchDelayMs);
    const pending = {
      text,
      scan: () => {
        scanned = true;
        send();
      },
      cancel: () => window.clearTimeout(timer),
    };
    pendingSearch.current = pending;
    return () => {
      current = false;
      window.clearTimeout(timer);
      if (pendingSearch.current === pending) pendingSearch.current = null;
    };
  }, [lookUp, query, shiftId, update, warehouseId]);

  const typeQuery = useCallback(
    (text: string) => {
      fieldEdits.current += 1;
      update({ query: text });
    },
    [update],
  );

  const scan = useCallback(
    (raw: string) => {
      const text = raw.trim();
      const shift = latest.current.shift;
      if (text === '' || shift === null) return;
      // The field keeps the code, selected: the next scan's first key replaces it.
      searchField.current?.select();
      scannedText.current = text;
      const pending = pendingSearch.current;
      if (pending?.text === text) {
        pending.scan();
        return;
      }
      // The field's state has not caught up with the keys yet: the code goes on its own.
      pending?.cancel();
      const edits = fieldEdits.current;
      update({ searching: true });
      lookUp(
        text,
        shift,
        () => fieldEdits.current === edits,
        () => true,
      );
    },
    [latest, lookUp, update],
  );

  // The shelf: whenever the shift record is replaced or a sale was booked.
  useEffect(() => {
    if (shift === null) {
      update({ shelf: [] });
      return;
    }
    let current = true;
    const shelfWarehouse = shift.warehouseId;
    askProducts(api, '', shelfWarehouse).then(
      (answer) => {
        if (!current) return;
        const shelf = readProducts(answer);
        update({ shelf, online: true });
        saveShelf(storage, shelfWarehouse, shelf);
      },
      (failure: unknown) => {
        if (!current) return;
        update(
          isNetworkError(failure)
            ? { online: false, shelf: loadShelf(storage, shelfWarehouse) }
            : { shelf: [] },
        );
      },
    );
    return () => {
      current = false;
    };
  }, [api, shelfVersion, shift, storage, update]);

  return {
    searchField,
    titleOf,
    addToCart,
    pickProduct,
    changeQuantity,
    clearCart,
    typeQuery,
    scan,
  };
}
