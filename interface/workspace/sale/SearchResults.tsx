import { memo } from 'react';
import { formatMoney } from '../../shell/format';
import { useIncrementalList } from './incrementalList';
import { ProductImage } from './ProductImage';
import type { ProductListProps } from './ShelfGrid';
import { stockLabel } from './stockLabel';

/** The products a search found, one row each; a row's press picks its product. */
export const SearchResults = memo(function SearchResults({
  products,
  copy,
  titleOf,
  onPick,
}: ProductListProps) {
  const { shown, endMarker, more } = useIncrementalList(products);
  return (
    <>
      <ul data-testid="pos-results" className="flex flex-col">
        {shown.map((product) => {
          const title = titleOf(product);
          return (
            <li key={product.id} className="border-card-line border-b">
              <button
                type="button"
                data-testid="pos-result"
                data-product-id={product.id}
                onClick={() => onPick(product)}
                className="active:bg-muted-active flex min-h-16 w-full touch-manipulation items-center gap-4 px-4 py-2 text-start"
              >
                <ProductImage
                  imageUrl={product.imageUrl}
                  sku={product.sku}
                  title={title}
                  className="size-14 rounded-lg"
                />
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate text-base font-medium">{title}</span>
                  <span className="text-muted-foreground truncate text-sm">
                    {product.sku} · {stockLabel(product, copy)}
                  </span>
                </span>
                <span className="text-lg font-semibold whitespace-nowrap tabular-nums">
                  {formatMoney(product.price)}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      {more && <div ref={endMarker} aria-hidden className="h-px" />}
    </>
  );
});
