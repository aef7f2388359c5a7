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

/**
 * The search text once a scanned code has gone into the cart: the code is
 * taken off the front of the field, so the keys of the next scan that
 * arrived behind it stay; a field that no longer starts with it is kept.
 */
export function withoutLeadingCode(query: string, code: string): string {
  const rest = query.trimStart();
  return rest.startsWith(code) ? rest.slice(code.length).trimStart() : query;
}

/** The pause after the last keystroke before a search leaves. */
export const searchDelayMs = 180;

export interface SaleFlowSources extends Pick<FlowSources, 'state' | 'update'> {
  environment: Pick<PosEnvironment, 'api' | 'storage' | 'localization'>;
  /** Money is on its way for the receipt: a scanned code is shown, not added. */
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
  /**
   * Enter in the search field: the search of this text waiting for the pause
   * after the last key leaves at once (a scanned code goes straight in).
   */
  searchNow(text: string): void;
}

/** One product request; whatever goes wrong on the way arrives as its failure. */
function askProducts(api: PosApi, query: string, warehouseId: string): Promise<unknown> {
  return new Promise((resolve) => resolve(api.fetchPosProducts(query, warehouseId)));
}

/** The sale screen's search, shelf and cart, run over the workspace's state. */
export function useSaleFlow({
  environment,
  state,
  update,
  receiptFrozen = () => false,
}: SaleFlowSources): SaleFlow {
  const { api, storage, localization } = environment;
  const searchField = useRef<HTMLInputElement | null>(null);
  const pendingSearch = useRef<{ text: string; send: (byEnter?: boolean) => void } | null>(null);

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
    (product: PosProduct) =>
      update((current) => ({
        cart: addedToCart(current.cart, product, titleOf(product)),
        query: '',
        results: [],
      })),
    [titleOf, update],
  );

  const changeQuantity = useCallback(
    (productId: string, step: 1 | -1) =>
      update((current) => ({ cart: changedQuantity(current.cart, productId, step) })),
    [update],
  );

  const clearCart = useCallback(() => update({ cart: [] }), [update]);

  const shift = state.shift;
  const shiftId = shift?.id ?? null;
  const warehouseId = shift?.warehouseId ?? '';
  const { query, shelfVersion } = state;

  // The search: 180 ms after the last change of the text or the shift's
  // warehouse; an overtaken run changes nothing.
  useEffect(() => {
    const text = query.trim();
    if (shiftId === null || text === '') {
      update({ results: [], searching: false });
      return;
    }
    let current = true;
    let sent = false;
    let scanned = false;
    const send = (byEnter = false) => {
      scanned ||= byEnter;
      if (sent) return;
      sent = true;
      window.clearTimeout(timer);
      update({ searching: true });
      askProducts(api, text, warehouseId).then(
        (answer) => {
          // A code closed by Enter is a scan: its answer still counts when the
          // next scan's keys have overtaken it.
          if (!current && !scanned) return;
          const found = readProducts(answer);
          // One product in the answer as sent: an unreadable twin left out of
          // `found` still means the code is shared, and nothing is added.
          const only = Array.isArray(answer) && answer.length === 1 ? found[0] : undefined;
          if (only && isExactCodeMatch(only, text) && !frozenNow.current()) {
            // A scanned code: straight into the cart, and out of the field,
            // where the next code may already be arriving behind it.
            update((state) => ({
              cart: addedToCart(state.cart, only, latestTitleOf.current(only)),
              query: withoutLeadingCode(state.query, text),
              ...(current ? { results: [], searching: false } : {}),
            }));
          } else if (current) {
            update({ results: found, searching: false });
          }
        },
        (failure: unknown) => {
          if (!current) return;
          if (isNetworkError(failure)) {
            update({
              online: false,
              results: searchShelf(loadShelf(storage, warehouseId), text),
              searching: false,
            });
          } else {
            update({ results: [], searching: false });
          }
        },
      );
    };
    const timer = window.setTimeout(send, searchDelayMs);
    const pending = { text, send };
    pendingSearch.current = pending;
    return () => {
      current = false;
      window.clearTimeout(timer);
      if (pendingSearch.current === pending) pendingSearch.current = null;
    };
  }, [api, query, shiftId, storage, update, warehouseId]);

  // Only the search of the very text in the field: a run still waiting for
  // the field's last key is left to its timer.
  const searchNow = useCallback((text: string) => {
    const pending = pendingSearch.current;
    if (pending && pending.text === text.trim()) pending.send(true);
  }, []);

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
    searchNow,
  };
}
