import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PosProduct } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { listPageSize } from './incrementalList';
import { SearchResults } from './SearchResults';
import { ShelfGrid } from './ShelfGrid';

const copy = posCopyFor('ru');
const products = (count: number, prefix = 'p'): PosProduct[] =>
  Array.from({ length: count }, (_, index) => ({
    id: `${prefix}${index}`,
    sku: `SKU-${index}`,
    barcode: null,
    titleTranslations: { ru: `Товар ${index}` },
    price: 100,
    available: null,
    imageUrl: null,
  }));

// The engine's view of the end marker: tests say when it scrolls into view.
let reveal: () => void = () => {};
beforeEach(() => {
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(private readonly callback: IntersectionObserverCallback) {}
      observe() {
        reveal = () =>
          this.callback(
            [{ isIntersecting: true } as IntersectionObserverEntry],
            this as unknown as IntersectionObserver,
          );
      }
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('long product lists', () => {
  it.each([
    ['search results', SearchResults, 'pos-result'],
    ['shelf', ShelfGrid, 'pos-shelf-tile'],
  ] as const)(
    'the %s draw a page, then the next one as the end comes into view, and start again for a new list',
    (_, List, rowId) => {
      const props = { copy, titleOf: (p: PosProduct) => p.sku, onPick: () => {} };
      const view = render(<List products={products(1000)} {...props} />);
      expect(screen.getAllByTestId(rowId)).toHaveLength(listPageSize);

      act(() => reveal());
      expect(screen.getAllByTestId(rowId)).toHaveLength(2 * listPageSize);

      view.rerender(<List products={products(1000, 'q')} {...props} />);
      expect(screen.getAllByTestId(rowId)).toHaveLength(listPageSize);

      view.rerender(<List products={products(3)} {...props} />);
      expect(screen.getAllByTestId(rowId)).toHaveLength(3);
    },
  );
});
