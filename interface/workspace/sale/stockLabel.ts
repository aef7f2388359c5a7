import type { PosProduct } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';

/** What a tile, row or line says about a product's stock; it never limits a sale. */
export function stockLabel(product: Pick<PosProduct, 'available'>, copy: PosCopy): string {
  if (product.available === null) return copy.sale.noStockTracking;
  if (product.available <= 0) return copy.sale.outOfStock;
  return fillPlaceholder(copy.sale.stockUnits, 'count', product.available);
}
