import type { ButtonHTMLAttributes } from 'react';
import { uiText } from './dictionary';
import { cn } from './cn';

/** Size of a control; "md" unless a control says otherwise. */
export type ControlSize = 'sm' | 'md' | 'lg';

export type ButtonVariant =
  | 'primary'
  | 'primary-outline'
  | 'secondary'
  | 'dark'
  | 'ghost'
  | 'soft'
  | 'destructive'
  | 'destructive-outline'
  | 'link';

const spinnerSizes: Record<ControlSize, string> = {
  sm: 'size-3.5',
  md: 'size-4',
  lg: 'size-5',
};

/** A ring turning once a second in the current text colour, announced as loading. */
export function Spinner({ size = 'md', className }: { size?: ControlSize; className?: string }) {
  return (
    <span
      role="status"
      aria-label={uiText('loading')}
      className={cn(
        'inline-block shrink-0 animate-spin rounded-full border-2 border-current border-t-transparent',
        spinnerSizes[size],
        className,
      )}
    />
  );
}

const base =
  'inline-flex items-center justify-center rounded-lg border align-middle font-medium transition-colors focus:outline-hidden disabled:pointer-events-none disabled:opacity-50';

const sizes: Record<ControlSize, string> = {
  sm: 'h-7 gap-x-1.5 px-2.5 py-1.5 text-xs',
  md: 'h-8.5 gap-x-2 px-3 py-2 text-xs',
  lg: 'h-9.5 gap-x-2 px-4 py-3 text-sm',
};

const iconOnlySizes: Record<ControlSize, string> = {
  sm: 'size-7 p-0 text-xs',
  md: 'size-8.5 p-0 text-xs',
  lg: 'size-9.5 p-0 text-sm',
};

const linkSizes: Record<ControlSize, string> = {
  sm: 'h-auto gap-x-1.5 p-0 text-xs',
  md: 'h-auto gap-x-2 p-0 text-sm',
  lg: 'h-auto gap-x-2 p-0 text-sm',
};

const variants: Record<ButtonVariant, string> = {
  primary:
    'border-transparent bg-primary text-primary-foreground hover:bg-primary-hover focus:bg-primary-focus',
  'primary-outline':
    'border-primary/20 bg-transparent text-primary hover:bg-primary/10 focus:bg-primary/10',
  secondary:
    'border-layer-line bg-layer text-layer-foreground shadow-2xs hover:bg-layer-hover focus:bg-layer-focus',
  dark: 'border-transparent bg-secondary text-secondary-foreground hover:bg-secondary-hover focus:bg-secondary-focus',
  ghost:
    'border-transparent bg-transparent text-foreground hover:bg-muted-hover focus:bg-muted-focus',
  soft: 'border-transparent bg-primary-100 text-primary-800 hover:bg-primary-200 focus:bg-primary-200 dark:bg-primary-500/10 dark:text-primary-400 dark:hover:bg-primary-500/20 dark:focus:bg-primary-500/20',
  destructive:
    'border-transparent bg-destructive text-destructive-foreground hover:bg-destructive-hover focus:bg-destructive-focus',
  'destructive-outline':
    'border-destructive/30 bg-transparent text-destructive hover:bg-destructive/10 focus:bg-destructive/10',
  link: 'border-transparent bg-transparent text-primary underline-offset-4 hover:text-primary-hover hover:underline focus:text-primary-focus focus:underline',
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ControlSize;
  /** Busy: the button cannot be pressed and shows a spinner before its children. */
  loading?: boolean;
  /** A square holding only an icon. */
  iconOnly?: boolean;
}

export function Button({
  variant = 'primary',
  size = 'md',
  loading = false,
  iconOnly = false,
  disabled,
  type = 'button',
  className,
  children,
  ...rest
}: ButtonProps) {
  const sizeClasses =
    variant === 'link' ? linkSizes[size] : iconOnly ? iconOnlySizes[size] : sizes[size];
  return (
    <button
      type={type}
      disabled={disabled || loading}
      aria-busy={loading ? 'true' : undefined}
      className={cn(base, sizeClasses, variants[variant], className)}
      {...rest}
    >
      {loading && <Spinner size={size} />}
      {children}
    </button>
  );
}
