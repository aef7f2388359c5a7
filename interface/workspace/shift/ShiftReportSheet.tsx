import type { ShiftTotals } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { Sheet } from '../../kit';
import { formatMoney } from '../../shell/format';

export interface ReportTileProps {
  label: string;
  /** Display text, an amount already formatted. */
  value: string;
  testId?: string;
}

/** One label and value pair of the shift report. */
export function ReportTile({ label, value, testId }: ReportTileProps) {
  return (
    <div
      data-testid={testId}
      className="border-card-line bg-background-1 rounded-xl border px-4 py-3"
    >
      <dt className="text-muted-foreground text-sm">{label}</dt>
      <dd className="mt-1 text-xl font-semibold tabular-nums">{value}</dd>
    </div>
  );
}

/**
 * The takings tiles of the report and the close screen: the three kinds
 * always, cash in and cash out only when above 0, and on the report the
 * refunds when above 0. Test ids read `${prefix}-cash`, `${prefix}-cash-in` ...
 */
export function takingsTiles(
  copy: PosCopy,
  totals: ShiftTotals,
  prefix: 'pos-report' | 'pos-close',
): { label: string; value: number; testId: string }[] {
  const tiles = [
    { label: copy.payment.kinds.cash, value: totals.byPayment.cash, testId: `${prefix}-cash` },
    { label: copy.payment.kinds.card, value: totals.byPayment.card, testId: `${prefix}-card` },
    {
      label: copy.payment.kinds.mobile,
      value: totals.byPayment.mobile,
      testId: `${prefix}-mobile`,
    },
  ];
  const shownAboveZero = [
    { label: copy.cash.deposit, value: totals.cashIn, testId: `${prefix}-cash-in` },
    { label: copy.cash.withdraw, value: totals.cashOut, testId: `${prefix}-cash-out` },
    ...(prefix === 'pos-report'
      ? [{ label: copy.returns.open, value: totals.refundsTotal, testId: `${prefix}-refunds` }]
      : []),
  ];
  return [...tiles, ...shownAboveZero.filter((tile) => tile.value > 0)];
}

export interface ShiftReportSheetProps {
  copy: PosCopy;
  open: boolean;
  /** The open shift's totals, or null while none are held for it. */
  totals: ShiftTotals | null;
  busy: boolean;
  onClose(): void;
}

/** The open shift's takings, cash movements, refunds and expected cash, over the current screen. */
export function ShiftReportSheet({ copy, open, totals, busy, onClose }: ShiftReportSheetProps) {
  if (!open) return null;
  return (
    <Sheet title={copy.shift.report} testId="pos-shift-report" onClose={onClose}>
      {totals ? (
        <div className="flex flex-col gap-3">
          <dl className="grid grid-cols-1 gap-2 sm:grid-cols-3">
            {takingsTiles(copy, totals, 'pos-report').map((tile) => (
              <ReportTile
                key={tile.testId}
                label={tile.label}
                value={formatMoney(tile.value)}
                testId={tile.testId}
              />
            ))}
          </dl>
          <div className="border-card-line bg-background-1 rounded-xl border px-4 py-3">
            <p className="text-muted-foreground text-base">{copy.shift.expectedCash}</p>
            <p data-testid="pos-report-expected" className="text-2xl font-semibold tabular-nums">
              {formatMoney(totals.expectedCash)}
            </p>
          </div>
        </div>
      ) : (
        <p data-testid="pos-report-empty" className="text-muted-foreground text-base">
          {busy ? '…' : copy.shift.report}
        </p>
      )}
    </Sheet>
  );
}
