import { cn } from '../../kit';

export interface StepButtonProps {
  label: string;
  disabled: boolean;
  onClick(): void;
  testId?: string;
}

/** A square step button of a quantity ("−" or "+"). */
export function StepButton({ label, disabled, onClick, testId }: StepButtonProps) {
  return (
    <button
      type="button"
      data-testid={testId}
      disabled={disabled}
      onClick={onClick}
      className="border-card-line flex size-12 shrink-0 touch-manipulation items-center justify-center rounded-xl border text-xl font-semibold select-none active:brightness-95 disabled:opacity-40"
    >
      {label}
    </button>
  );
}

export interface ToggleChipProps {
  active: boolean;
  label: string;
  onClick(): void;
  testId?: string;
}

/** One choice of a row of chips; the chosen one is filled. */
export function ToggleChip({ active, label, onClick, testId }: ToggleChipProps) {
  return (
    <button
      type="button"
      data-testid={testId}
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        'h-12 min-w-0 touch-manipulation rounded-xl border px-3 text-base leading-tight font-medium select-none active:brightness-95',
        active ? 'bg-primary text-primary-foreground border-primary' : 'border-card-line',
      )}
    >
      {label}
    </button>
  );
}
