import type { InputHTMLAttributes, ReactNode, SelectHTMLAttributes } from 'react';
import type { ControlSize } from './Button';
import { cn } from './cn';

const inputBase =
  'block w-full rounded-lg border border-layer-line bg-layer text-layer-foreground placeholder:text-muted-foreground focus:border-primary-focus focus:ring-1 focus:ring-primary-focus focus:outline-hidden disabled:pointer-events-none disabled:opacity-50';

const inputSizes: Record<ControlSize, string> = {
  sm: 'px-2.5 py-1.5 text-xs',
  md: 'px-3 py-2 text-sm',
  lg: 'px-4 py-3 text-sm',
};

const inputHeights: Record<ControlSize, string> = { sm: 'h-7.5', md: 'h-9.5', lg: 'h-11.5' };
const multilineHeights: Record<ControlSize, string> = {
  sm: 'min-h-7.5',
  md: 'min-h-9.5',
  lg: 'min-h-11.5',
};

const invalidClasses = 'border-destructive focus:border-destructive focus:ring-destructive';

/** The look shared by text inputs and selects. */
export function inputClasses(
  size: ControlSize = 'md',
  { multiline = false, invalid = false }: { multiline?: boolean; invalid?: boolean } = {},
): string {
  return cn(
    inputBase,
    inputSizes[size],
    multiline ? multilineHeights[size] : inputHeights[size],
    invalid && invalidClasses,
  );
}

export interface FieldProps {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  htmlFor?: string;
  size?: ControlSize;
  className?: string;
  children?: ReactNode;
}

/** A labelled input with either its error or, without one, its hint under it. */
export function Field({
  label,
  hint,
  error,
  required,
  htmlFor,
  size = 'md',
  className,
  children,
}: FieldProps) {
  const hasError = error !== undefined && error !== null && error !== false && error !== '';
  const hasHint = hint !== undefined && hint !== null && hint !== false && hint !== '';
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      {label && (
        <label
          htmlFor={htmlFor}
          className={cn('block font-medium text-foreground', size === 'sm' ? 'text-xs' : 'text-sm')}
        >
          {label}
          {required && <span className="ms-0.5 text-destructive">*</span>}
        </label>
      )}
      {children}
      {hasError ? (
        <p className="text-xs text-destructive">{error}</p>
      ) : (
        hasHint && <p className="text-xs text-muted-foreground">{hint}</p>
      )}
    </div>
  );
}

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  invalid?: boolean;
  size?: ControlSize;
}

const fileButtonSizes: Record<ControlSize, string> = {
  sm: 'file:me-2.5 file:border-0 file:px-2.5 file:py-1.5',
  md: 'file:me-3 file:border-0 file:px-3 file:py-2',
  lg: 'file:me-4 file:border-0 file:px-4 file:py-3',
};

export function TextInput({
  invalid = false,
  size = 'md',
  type,
  className,
  ...rest
}: TextInputProps) {
  return (
    <input
      type={type}
      aria-invalid={invalid ? 'true' : undefined}
      className={cn(
        inputClasses(size, { invalid }),
        type === 'file' && fileButtonSizes[size],
        className,
      )}
      {...rest}
    />
  );
}

export interface SelectInputProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'size'> {
  invalid?: boolean;
  size?: ControlSize;
}

const selectArrowRoom: Record<ControlSize, string> = { sm: 'pe-7', md: 'pe-9', lg: 'pe-10' };

// The web view draws a select in the system's own light colours, whatever the
// theme; the kit draws it like its other inputs, with its own arrow.
const selectArrow =
  'appearance-none bg-[url(data:image/svg+xml,%3Csvg%20xmlns=%27http://www.w3.org/2000/svg%27%20viewBox=%270%200%2016%2016%27%20fill=%27none%27%20stroke=%27%23938383%27%20stroke-width=%271.5%27%20stroke-linecap=%27round%27%20stroke-linejoin=%27round%27%3E%3Cpath%20d=%27m4%206%204%204%204-4%27/%3E%3C/svg%3E)] bg-size-[1rem] bg-position-[right_0.75rem_center] bg-no-repeat';

export function SelectInput({
  invalid = false,
  size = 'md',
  className,
  children,
  ...rest
}: SelectInputProps) {
  return (
    <select
      aria-invalid={invalid ? 'true' : undefined}
      className={cn(inputClasses(size, { invalid }), selectArrow, selectArrowRoom[size], className)}
      {...rest}
    >
      {children}
    </select>
  );
}
