import { useEffect, useRef, useState, type InputHTMLAttributes, type ReactNode } from 'react';
import { formatPhone, phonePlaceholder } from '../shell/format';
import type { ControlSize } from './Button';
import { inputClasses } from './inputs';

export interface PhoneInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'size' | 'type' | 'value' | 'defaultValue' | 'onChange'
> {
  label?: ReactNode;
  /** Given (even as null): the field shows this value and only this value. */
  value?: string | null;
  /** Without `value`: the text the field starts with and returns to on a form reset. */
  defaultValue?: string;
  testId?: string;
  size?: ControlSize;
  invalid?: boolean;
  /** Replaces the input's own classes. */
  className?: string;
  /** Replaces the label's own classes. */
  labelClassName?: string;
  /** False: only the input is drawn. */
  renderLabel?: boolean;
  /** Called with the formatted text after every edit. */
  onValueChange?: (formatted: string) => void;
}

/** A Kazakhstan telephone field that formats as "+7 ddd ddd dd dd" while typing. */
export function PhoneInput({
  label,
  value,
  defaultValue = '',
  required,
  testId,
  size = 'md',
  invalid = false,
  className,
  labelClassName,
  placeholder = phonePlaceholder,
  renderLabel = true,
  onValueChange,
  ...rest
}: PhoneInputProps) {
  const controlled = value !== undefined;
  const [own, setOwn] = useState(() => formatPhone(defaultValue));
  const [seenDefault, setSeenDefault] = useState(defaultValue);
  if (seenDefault !== defaultValue) {
    setSeenDefault(defaultValue);
    setOwn(formatPhone(defaultValue));
  }

  // A reset of the surrounding form brings the field back to its default.
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const form = inputRef.current?.form;
    if (!form || controlled) return;
    const restore = () => setOwn(formatPhone(defaultValue));
    form.addEventListener('reset', restore);
    return () => form.removeEventListener('reset', restore);
  }, [controlled, defaultValue]);

  const input = (
    <input
      ref={inputRef}
      type="tel"
      inputMode="tel"
      autoComplete="tel"
      required={required}
      placeholder={placeholder}
      data-testid={testId}
      aria-invalid={invalid ? 'true' : undefined}
      className={className ?? inputClasses(size, { invalid })}
      {...rest}
      value={controlled ? formatPhone(value) : own}
      onChange={(event) => {
        const formatted = formatPhone(event.target.value);
        if (!controlled) setOwn(formatted);
        onValueChange?.(formatted);
      }}
    />
  );

  if (!renderLabel) return input;
  return (
    <label
      className={labelClassName ?? 'flex flex-col gap-2 text-sm font-medium text-muted-foreground'}
    >
      <span>
        {label}
        {required && <span className="ms-0.5 text-destructive">*</span>}
      </span>
      {input}
    </label>
  );
}
