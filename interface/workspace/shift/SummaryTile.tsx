import { cn } from '../../kit';

export interface SummaryTileProps {
  label: string;
  /** Display text, an amount already formatted. */
  value: string;
  /** "warn" shows the value in the warning colour; anything else in the normal text colour. */
  tone?: string;
  'data-testid'?: string;
}

/** One label and value pair of a shift's summary. */
export function SummaryTile({ label, value, tone, 'data-testid': testId }: SummaryTileProps) {
  return (
    <div
      data-testid={testId}
      className="border-card-line bg-background-1 rounded-xl border px-4 py-3"
    >
      <dt className="text-muted-foreground text-sm">{label}</dt>
      <dd
        data-tone={tone === 'warn' ? 'warn' : 'ok'}
        className={cn(
          'mt-1 text-xl font-semibold tabular-nums',
          tone === 'warn' ? 'text-warning' : 'text-foreground',
        )}
      >
        {value}
      </dd>
    </div>
  );
}
