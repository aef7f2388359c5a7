import { cn } from './cn';

const digitKeys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0'] as const;

const keyClasses =
  'h-14 touch-manipulation select-none rounded-xl border border-card-line bg-card font-medium text-foreground active:bg-muted-active disabled:opacity-50';

export interface KeypadProps {
  /** A digit key's text: "0" to "9", or "00" as one key. */
  onDigit: (key: string) => void;
  onBackspace: () => void;
  onClear: () => void;
  className?: string;
  /** Classes over the digit and backspace keys' own: a shorter key where the screen is tight. */
  keyClassName?: string;
}

/** The on-screen number pad; the screen that shows it owns the number. */
export function Keypad({ onDigit, onBackspace, onClear, className, keyClassName }: KeypadProps) {
  return (
    <div className={cn('grid grid-cols-3 gap-2', className)}>
      {digitKeys.map((key) => (
        <button
          key={key}
          type="button"
          className={cn(keyClasses, 'text-2xl', keyClassName)}
          onClick={() => onDigit(key)}
        >
          {key}
        </button>
      ))}
      <button
        type="button"
        aria-label="backspace"
        className={cn(keyClasses, 'text-xl', keyClassName)}
        onClick={onBackspace}
      >
        ⌫
      </button>
      <button
        type="button"
        className="col-span-3 h-12 touch-manipulation select-none rounded-xl border border-card-line bg-card text-lg text-muted-foreground active:bg-muted-active disabled:opacity-50"
        onClick={onClear}
      >
        C
      </button>
    </div>
  );
}
