import { memo, useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import type { PosCustomer, PosProduct } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { fillPlaceholder } from '../../i18n';
import { cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import { lineToShow } from './cart';
import { NotAddedList } from './NotAddedList';
import { ProductImage } from './ProductImage';
import { SearchResults } from './SearchResults';
import { ListNotice, ShelfGrid } from './ShelfGrid';
import type { CartLine, NotAddedCode } from '../workspaceState';

export interface SaleScreenProps {
  copy: PosCopy;
  query: string;
  results: readonly PosProduct[];
  shelf: readonly PosProduct[];
  searching: boolean;
  cart: readonly CartLine[];
  /** Scanned codes that added nothing, oldest first. */
  notAdded: readonly NotAddedCode[];
  subtotal: number;
  /** The discount value in tenge. */
  discount: number;
  total: number;
  customer: PosCustomer | null;
  busy: boolean;
  /** The search field, for the workspace to focus. */
  searchField: RefObject<HTMLInputElement | null>;
  titleOf(product: PosProduct): string;
  onCustomer(): void;
  onDiscount(): void;
  onPark(): void;
  onQuery(text: string): void;
  /** Enter in the search field: the typed code is looked up at once. */
  onScan(text: string): void;
  onPick(product: PosProduct): void;
  /** One of a code's products, touched in the list of codes not added. */
  onAddNotAdded(id: number, product: PosProduct): void;
  onDismissNotAdded(id: number): void;
  onQuantity(productId: string, step: 1 | -1): void;
  onClear(): void;
  onPay(): void;
}

const pressable = 'touch-manipulation active:bg-muted-active disabled:opacity-50';

/**
 * A handler that stays the same function from drawing to drawing and calls
 * the latest one given: the parts drawn with it are left alone by a drawing
 * that changed nothing of theirs (a key typed into the search).
 */
function useSteadyHandler<A extends unknown[], R>(handler: (...args: A) => R): (...args: A) => R {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

/**
 * The cashier's sale screen: the search and product lists, and the open
 * receipt. A key typed into the search draws the field and the list under
 * it again, never the receipt; the shelf stays drawn, hidden, while a search
 * is typed, so neither the first key nor the scanned line that empties the
 * field takes its tiles down or puts them back.
 */
export function SaleScreen({ searchField, ...props }: SaleScreenProps) {
  const { copy, query, results, shelf, searching, titleOf } = props;
  const onPick = useSteadyHandler(props.onPick);
  const onCustomer = useSteadyHandler(props.onCustomer);
  const onDiscount = useSteadyHandler(props.onDiscount);
  const onPark = useSteadyHandler(props.onPark);
  const onQuantity = useSteadyHandler(props.onQuantity);
  const onClear = useSteadyHandler(props.onClear);
  const onPay = useSteadyHandler(props.onPay);
  const searched = query.trim() !== '';
  let found;
  if (!searched) {
    found = null;
  } else if (results.length > 0) {
    found = <SearchResults products={results} copy={copy} titleOf={titleOf} onPick={onPick} />;
  } else if (!searching) {
    found = <ListNotice text={copy.sale.notFound} testId="pos-not-found" />;
  }
  return (
    <div
      data-testid="pos-screen-sale"
      className="flex min-h-0 flex-1 flex-col gap-4 p-4 lg:flex-row"
    >
      <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-3">
        <input
          ref={searchField}
          data-testid="pos-search"
          type="text"
          inputMode="search"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          value={query}
          placeholder={copy.sale.searchPlaceholder}
          aria-label={copy.sale.searchPlaceholder}
          onChange={(event) => props.onQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') props.onScan(event.currentTarget.value);
          }}
          // Contained: a key typed lays out the field alone, not the column
          // and the lists beside it (which took longer than the scanner's
          // gap between keys, so the keys queued up).
          className="bg-card border-card-line focus:border-primary h-16 w-full shrink-0 rounded-xl border px-5 text-xl outline-none contain-strict"
        />
        <NotAddedList
          copy={copy}
          entries={props.notAdded}
          titleOf={titleOf}
          onAdd={props.onAddNotAdded}
          onDismiss={(id) => {
            props.onDismissNotAdded(id);
            // The dismiss button goes with its entry: the next scan goes to the field.
            searchField.current?.focus();
          }}
        />
        <div className="bg-card border-card-line min-h-0 flex-1 overflow-y-auto rounded-2xl border">
          <ShelfGrid
            products={shelf}
            copy={copy}
            titleOf={titleOf}
            onPick={onPick}
            hidden={searched}
          />
          {found}
        </div>
      </section>
      <ReceiptPanel
        copy={copy}
        cart={props.cart}
        subtotal={props.subtotal}
        discount={props.discount}
        total={props.total}
        customer={props.customer}
        busy={props.busy}
        onCustomer={onCustomer}
        onDiscount={onDiscount}
        onPark={onPark}
        onQuantity={onQuantity}
        onClear={onClear}
        onPay={onPay}
      />
    </div>
  );
}

type ReceiptPanelProps = Pick<
  SaleScreenProps,
  | 'copy'
  | 'cart'
  | 'subtotal'
  | 'discount'
  | 'total'
  | 'customer'
  | 'busy'
  | 'onCustomer'
  | 'onDiscount'
  | 'onPark'
  | 'onQuantity'
  | 'onClear'
  | 'onPay'
>;

const ReceiptPanel = memo(function ReceiptPanel({
  copy,
  cart,
  subtotal,
  discount,
  total,
  customer,
  busy,
  onCustomer,
  onDiscount,
  onPark,
  onQuantity,
  onClear,
  onPay,
}: ReceiptPanelProps) {
  const empty = cart.length === 0;
  const cartBox = useRef<HTMLDivElement | null>(null);
  const cartSeen = useRef(cart);
  // The line a scan or a pick added or stepped up comes into view, however
  // far down the receipt it is.
  useLayoutEffect(() => {
    const before = cartSeen.current;
    cartSeen.current = cart;
    const productId = lineToShow(before, cart);
    const box = cartBox.current;
    if (productId === null || !box) return;
    const row = [...box.querySelectorAll<HTMLElement>('[data-testid="pos-cart-line"]')].find(
      (line) => line.dataset.productId === productId,
    );
    if (row) showInBox(box, row);
  }, [cart]);
  return (
    <section
      data-testid="pos-receipt"
      className="bg-card border-card-line flex min-h-0 w-full flex-1 flex-col overflow-hidden rounded-2xl border lg:w-[420px] lg:flex-none"
    >
      <button
        type="button"
        data-testid="pos-customer-open"
        onClick={onCustomer}
        className={cn(
          'border-card-line flex min-h-14 w-full shrink-0 items-center gap-3 border-b px-4 py-2 text-start',
          pressable,
        )}
      >
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-base font-medium">
            {customer ? customer.name : copy.customer.anonymous}
          </span>
          {customer?.phone ? (
            <span className="text-muted-foreground truncate text-sm">{customer.phone}</span>
          ) : null}
        </span>
        <span className="text-muted-foreground shrink-0 text-sm">
          {customer ? copy.customer.change : copy.customer.add}
        </span>
      </button>
      <div className="flex shrink-0 items-center justify-between gap-3 px-4 pt-3 pb-2">
        <h2 className="text-lg font-semibold">{copy.sale.cart}</h2>
        {!empty && (
          <button
            type="button"
            data-testid="pos-cart-clear"
            onClick={onClear}
            className={cn('text-muted-foreground rounded-lg px-2 py-1 text-sm', pressable)}
          >
            {copy.sale.clear}
          </button>
        )}
      </div>
      <div ref={cartBox} data-testid="pos-cart" className="min-h-0 flex-1 overflow-y-auto px-4">
        {empty ? (
          <div className="flex flex-col items-center gap-1 py-8 text-center">
            <p className="text-muted-foreground text-lg">{copy.sale.emptyCart}</p>
            <p className="text-muted-foreground/70 text-sm">{copy.sale.emptyCartHint}</p>
          </div>
        ) : (
          <ul className="flex flex-col">
            {cart.map((line) => (
              <CartRow key={line.productId} line={line} onQuantity={onQuantity} />
            ))}
          </ul>
        )}
      </div>
      <div className="border-card-line shrink-0 border-t p-4">
        {discount > 0 && (
          <>
            <div className="text-muted-foreground flex justify-between text-sm">
              <span>{copy.sale.subtotal}</span>
              <span className="tabular-nums line-through">{formatMoney(subtotal)}</span>
            </div>
            <div data-testid="pos-discount-line" className="text-success text-sm">
              {fillPlaceholder(copy.sale.discountLine, 'amount', formatMoney(discount))}
            </div>
          </>
        )}
        <div className="flex items-baseline justify-between gap-3">
          <span className="text-muted-foreground text-base">{copy.sale.total}</span>
          <span data-testid="pos-total" className="text-3xl font-semibold tabular-nums">
            {formatMoney(total)}
          </span>
        </div>
        <div className="mt-3 flex gap-2">
          <button
            type="button"
            data-testid="pos-discount-open"
            disabled={empty || busy}
            onClick={onDiscount}
            className={cn('border-card-line h-16 rounded-xl border px-4 text-base', pressable)}
          >
            {copy.sale.discount}
          </button>
          <button
            type="button"
            data-testid="pos-park"
            disabled={empty || busy}
            onClick={onPark}
            className={cn('border-card-line h-16 rounded-xl border px-4 text-base', pressable)}
          >
            {copy.parked.park}
          </button>
          <button
            type="button"
            data-testid="pos-pay"
            disabled={empty}
            onClick={onPay}
            className="bg-primary text-primary-foreground active:bg-primary-active h-16 min-w-0 flex-1 touch-manipulation rounded-xl px-4 text-lg font-semibold disabled:opacity-50"
          >
            {copy.sale.pay}
          </button>
        </div>
      </div>
    </section>
  );
});

/** Scrolls `box` (and nothing around it) the least that shows all of `element`. */
function showInBox(box: Element, element: Element): void {
  const outer = box.getBoundingClientRect();
  const inner = element.getBoundingClientRect();
  if (inner.top < outer.top) box.scrollTop -= outer.top - inner.top;
  else if (inner.bottom > outer.bottom) {
    box.scrollTop += Math.min(inner.bottom - outer.bottom, inner.top - outer.top);
  }
}

const CartRow = memo(function CartRow({
  line,
  onQuantity,
}: {
  line: CartLine;
  onQuantity(productId: string, step: 1 | -1): void;
}) {
  const stepClass = cn(
    'border-card-line flex size-12 items-center justify-center rounded-lg border text-xl',
    pressable,
  );
  return (
    <li
      data-testid="pos-cart-line"
      data-product-id={line.productId}
      className="border-card-line flex flex-col gap-2 border-b py-3 last:border-b-0"
    >
      <div className="flex items-center gap-3">
        <ProductImage
          imageUrl={line.imageUrl}
          sku={line.sku}
          title={line.title}
          className="size-12 rounded-lg"
        />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-base font-medium">{line.title}</span>
          <span className="text-muted-foreground truncate text-sm">
            {line.sku} · {formatMoney(line.price)}
          </span>
        </div>
        <span className="text-lg font-semibold whitespace-nowrap tabular-nums">
          {formatMoney(line.price * line.quantity)}
        </span>
      </div>
      <div className="flex items-center">
        <button
          type="button"
          data-testid="pos-line-minus"
          onClick={() => onQuantity(line.productId, -1)}
          className={stepClass}
        >
          −
        </button>
        <span
          data-testid="pos-line-quantity"
          className="w-12 text-center text-lg font-medium tabular-nums"
        >
          {line.quantity}
        </span>
        <button
          type="button"
          data-testid="pos-line-plus"
          onClick={() => onQuantity(line.productId, 1)}
          className={stepClass}
        >
          +
        </button>
      </div>
    </li>
  );
});
