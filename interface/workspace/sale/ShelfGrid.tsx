import { memo } from 'react';
import type { PosProduct } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { useIncrementalList } from './incrementalList';
import { ProductImage } from './ProductImage';
import { stockLabel } from './stockLabel';

export interface ProductListProps {
  products: readonly PosProduct[];
  copy: PosCopy;
  titleOf(product: PosProduct): string;
  onPick(product: PosProduct): void;
}

/** A centred muted line in place of a list. */
export function ListNotice({
  text,
  testId,
  hidden,
}: {
  text: string;
  testId?: string;
  hidden?: boolean;
}) {
  return (
    <p
      data-testid={testId}
      hidden={hidden}
      className="text-muted-foreground p-6 text-center text-lg"
    >
      {text}
    </p>
  );
}

/**
 * The shift's shelf as picture tiles; a tile's press picks its product.
 * `hidden`: kept drawn but not shown (while a search's list takes its place).
 */
export const ShelfGrid = memo(function ShelfGrid({
  products,
  copy,
  titleOf,
  onPick,
  hidden = false,
}: ProductListProps & { hidden?: boolean }) {
  const { shown, endMarker, more } = useIncrementalList(products);
  if (products.length === 0) {
    return <ListNotice text={copy.sale.shelfEmpty} testId="pos-shelf-empty" hidden={hidden} />;
  }
  return (
    <div data-testid="pos-shelf" hidden={hidden} className="flex flex-col gap-3 p-3">
      <h2 className="text-muted-foreground text-sm font-medium">{copy.sale.shelf}</h2>
      <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4 2xl:grid-cols-5">
        {shown.map((product) => {
          const title = titleOf(product);
          return (
            <button
              key={product.id}
              type="button"
              data-testid="pos-shelf-tile"
              data-product-id={product.id}
              onClick={() => onPick(product)}
              className="bg-card border-card-line active:bg-muted-active flex w-full min-w-0 touch-manipulation flex-col overflow-hidden rounded-xl border text-start"
            >
              <ProductImage
                imageUrl={product.imageUrl}
                sku={product.sku}
                title={title}
                className="aspect-square w-full"
              />
              <span className="flex flex-col gap-1 p-2">
                <span className="line-clamp-2 h-10 text-sm leading-5 font-medium break-words">
                  {title}
                </span>
                <span className="flex flex-wrap items-baseline justify-between gap-x-2">
                  <span className="text-base font-semibold whitespace-nowrap tabular-nums">
                    {formatMoney(product.price)}
                  </span>
                  <span className="text-muted-foreground ms-auto text-end text-xs">
                    {stockLabel(product, copy)}
                  </span>
                </span>
              </span>
            </button>
          );
        })}
      </div>
      {more && <div ref={endMarker} aria-hidden className="h-px" />}
    </div>
  );
});
