import type { Warehouse } from '../api/wire';
import { fillPlaceholder, type PosCopy } from '../i18n';
import { Button, cn } from '../kit';
import type { PosScreen } from './routes';

export interface ShiftOpenPlaceholderProps {
  copy: PosCopy;
  warehouses: Warehouse[];
  missing: boolean;
  pointName: string;
  warehouseId: string;
  busy: boolean;
  /** The first load failed: no shift can be opened until it is loaded again. */
  loadFailed: boolean;
  onWarehouse(id: string): void;
  onSubmit(): void;
  onRetry(): void;
}

/** The shift opening screen in its plain form: the warehouse choice and the open button. */
export function ShiftOpenPlaceholder({
  copy,
  warehouses,
  missing,
  pointName,
  warehouseId,
  busy,
  loadFailed,
  onWarehouse,
  onSubmit,
  onRetry,
}: ShiftOpenPlaceholderProps) {
  let choice;
  if (missing) {
    choice = (
      <p data-testid="pos-register-point-missing" className="text-destructive">
        {fillPlaceholder(copy.shift.registerPointMissing, 'point', pointName)}
      </p>
    );
  } else if (warehouses.length === 0) {
    choice = <p className="text-muted-foreground">{copy.shift.noWarehouses}</p>;
  } else if (warehouses.length === 1) {
    choice = <p data-testid="pos-single-warehouse">{warehouses[0].name}</p>;
  } else {
    choice = (
      <div className="grid gap-2 sm:grid-cols-2">
        {warehouses.map((warehouse) => (
          <button
            key={warehouse.id}
            type="button"
            data-testid="pos-shift-warehouse"
            data-warehouse-id={warehouse.id}
            aria-pressed={warehouse.id === warehouseId}
            className={cn(
              'min-h-14 rounded-lg border px-4 text-start',
              warehouse.id === warehouseId
                ? 'border-primary bg-primary-subtle font-medium'
                : 'border-card-line text-muted-foreground',
            )}
            onClick={() => onWarehouse(warehouse.id)}
          >
            {warehouse.name}
          </button>
        ))}
      </div>
    );
  }

  return (
    <div
      data-testid="pos-shift-opening"
      className="mx-auto flex w-full max-w-3xl flex-col gap-5 overflow-y-auto p-4 sm:p-8"
    >
      <h2 className="text-2xl font-semibold">{copy.shift.openTitle}</h2>
      <div className="flex flex-col gap-2">
        <span className="text-sm font-medium">{copy.shift.warehouse}</span>
        {choice}
      </div>
      {loadFailed && (
        <Button data-testid="pos-load-retry" variant="secondary" size="lg" onClick={onRetry}>
          {copy.errors.retry}
        </Button>
      )}
      <Button
        data-testid="pos-shift-open"
        className="h-16 w-full text-base"
        disabled={busy || loadFailed || warehouseId === ''}
        onClick={onSubmit}
      >
        {copy.shift.open}
      </Button>
    </div>
  );
}

/** The heading of a screen whose view comes later. */
function screenHeading(copy: PosCopy, screen: PosScreen): string {
  switch (screen) {
    case 'payment':
      return copy.sale.pay;
    case 'done':
      return copy.done.title;
    case 'close':
      return copy.shift.closeTitle;
    case 'return':
      return copy.returns.title;
    case 'parked':
      return copy.parked.title;
    default:
      return copy.sale.cart;
  }
}

/** A screen whose own view is not drawn yet: its heading alone. */
export function ScreenPlaceholder({ copy, screen }: { copy: PosCopy; screen: PosScreen }) {
  return (
    <div
      data-testid={`pos-screen-${screen}`}
      className="flex flex-1 items-center justify-center p-6 text-2xl font-semibold"
    >
      {screenHeading(copy, screen)}
    </div>
  );
}
