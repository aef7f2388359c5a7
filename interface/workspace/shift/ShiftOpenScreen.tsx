import type { ClosedShiftSummary, Warehouse } from '../../api/wire';
import { fillPlaceholder, type PosCopy } from '../../i18n';
import { Button, Card, CardBody, CardHeader, CardTitle, Keypad, cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import { appendDigit } from '../helpers';
import { SummaryTile } from './SummaryTile';

export interface ShiftOpenScreenProps {
  copy: PosCopy;
  /** The warehouses the screen offers. */
  warehouses: Warehouse[];
  /** The register's bound point is not among the cashier's warehouses. */
  boundPointMissing: boolean;
  boundPointName: string;
  warehouseId: string;
  /** Keypad text of the opening cash. */
  openingCash: string;
  busy: boolean;
  /** The shift closed last in this window, or null. */
  closedSummary: ClosedShiftSummary | null;
  /** The first load failed: no shift can be opened until it is loaded again. */
  loadFailed: boolean;
  /** The warehouse list did not load: the screen says so in its place and offers a retry. */
  warehousesFailed: boolean;
  onWarehouse(id: string): void;
  onOpeningCash(text: string): void;
  onSubmit(): void;
  onRetry(): void;
}

/** The keypad's backspace: the last character goes, the last one left becomes "0". */
export function keypadBackspace(text: string): string {
  return text.length <= 1 ? '0' : text.slice(0, -1);
}

/** The number in a keypad text; the empty text counts as 0. */
export function keypadNumber(text: string): number {
  const value = Number(text === '' ? '0' : text);
  return Number.isFinite(value) ? value : 0;
}

/** The shift can be opened: a warehouse is chosen, the bound point is not missing, nothing runs. */
export function canOpenShift(
  props: Pick<ShiftOpenScreenProps, 'busy' | 'warehouseId' | 'boundPointMissing' | 'loadFailed'>,
): boolean {
  return !props.busy && !props.loadFailed && !props.boundPointMissing && props.warehouseId !== '';
}

function ClosedSummaryCard({ copy, summary }: { copy: PosCopy; summary: ClosedShiftSummary }) {
  const expected = summary.totals.expectedCash;
  const difference = summary.difference;
  return (
    <Card data-testid="pos-closed-summary">
      <CardHeader>
        <CardTitle>{copy.shift.closed}</CardTitle>
      </CardHeader>
      <CardBody className="grid gap-3 sm:grid-cols-3">
        <SummaryTile
          data-testid="pos-closed-expected"
          label={copy.shift.expectedCash}
          value={formatMoney(expected)}
        />
        <SummaryTile
          data-testid="pos-closed-counted"
          label={copy.shift.countedCash}
          value={formatMoney(expected + difference)}
        />
        <SummaryTile
          data-testid="pos-closed-difference"
          label={copy.shift.difference}
          value={formatMoney(difference)}
          tone={difference === 0 ? 'ok' : 'warn'}
        />
      </CardBody>
    </Card>
  );
}

/** The screen shown while no shift is open: warehouse, opening cash and the open button. */
export function ShiftOpenScreen(props: ShiftOpenScreenProps) {
  const {
    copy,
    warehouses,
    boundPointMissing,
    boundPointName,
    warehouseId,
    openingCash,
    closedSummary,
    loadFailed,
    warehousesFailed,
    onWarehouse,
    onOpeningCash,
    onSubmit,
    onRetry,
  } = props;

  let choice;
  if (boundPointMissing) {
    choice = (
      <p data-testid="pos-register-point-missing" className="text-destructive">
        {fillPlaceholder(copy.shift.registerPointMissing, 'point', boundPointName)}
      </p>
    );
  } else if (warehouses.length === 0 && warehousesFailed) {
    choice = (
      <p data-testid="pos-warehouses-failed" className="text-destructive">
        {copy.errors.loadFailed}
      </p>
    );
  } else if (warehouses.length === 0) {
    choice = <p className="text-muted-foreground">{copy.shift.noWarehouses}</p>;
  } else if (warehouses.length === 1) {
    choice = (
      <p data-testid="pos-single-warehouse" className="text-base">
        {warehouses[0].name}
      </p>
    );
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
    <div className="min-h-0 flex-1 overflow-y-auto">
      <div
        data-testid="pos-shift-opening"
        className="mx-auto flex w-full max-w-3xl flex-col gap-5 p-4 sm:p-8"
      >
        {closedSummary && <ClosedSummaryCard copy={copy} summary={closedSummary} />}
        <Card>
          <CardBody className="gap-5 p-5">
            {/* On wider windows the keypad stands beside the choice and the
                amount, so that the open button stays in view under a
                closing summary on a till's 800 px high screen. */}
            <div className="grid gap-5 md:grid-cols-[minmax(0,1fr)_20rem]">
              <div className="flex min-w-0 flex-col gap-5">
                <div className="flex flex-col gap-2">
                  <h2 className="text-2xl font-semibold">{copy.shift.openTitle}</h2>
                  <span className="text-sm font-medium">{copy.shift.warehouse}</span>
                  {choice}
                </div>
                <div className="flex flex-col gap-1">
                  <span className="text-sm font-medium">{copy.shift.openingCash}</span>
                  <span className="text-muted-foreground text-sm">
                    {copy.shift.openingCashHint}
                  </span>
                </div>
                <div
                  data-testid="pos-opening-cash"
                  className="border-card-line rounded-xl border px-4 py-3 text-end text-3xl font-semibold tabular-nums"
                >
                  {formatMoney(keypadNumber(openingCash))}
                </div>
              </div>
              <Keypad
                className="mx-auto w-full max-w-80 md:self-start"
                onDigit={(key) => onOpeningCash(appendDigit(openingCash, key))}
                onBackspace={() => onOpeningCash(keypadBackspace(openingCash))}
                onClear={() => onOpeningCash('0')}
              />
            </div>
            {(loadFailed || warehousesFailed) && (
              <Button data-testid="pos-load-retry" variant="secondary" size="lg" onClick={onRetry}>
                {copy.errors.retry}
              </Button>
            )}
            <Button
              data-testid="pos-shift-open"
              className="h-16 w-full text-base"
              disabled={!canOpenShift(props)}
              onClick={onSubmit}
            >
              {copy.shift.open}
            </Button>
          </CardBody>
        </Card>
      </div>
    </div>
  );
}
