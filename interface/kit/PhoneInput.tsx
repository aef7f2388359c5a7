import {
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
  type InputHTMLAttributes,
  type ReactNode,
  type Ref,
} from 'react';
import { formatPhone, phonePlaceholder } from '../shell/format';
import type { ControlSize } from './Button';
import { inputClasses } from './inputs';
import { editPhoneEntry, phoneEntryOf, type PhoneEntry } from './phoneEntry';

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
  /** The input element, for the caller to focus. */
  ref?: Ref<HTMLInputElement>;
}

/**
 * A Kazakhstan telephone field that formats as "+7 ddd ddd dd dd" while
 * typing; what is typed key by key gives the number the same text gives
 * when pasted.
 */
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
  ref,
  ...rest
}: PhoneInputProps) {
  const controlled = value !== undefined;
  const [entry, setEntry] = useState<PhoneEntry>(() =>
    phoneEntryOf(controlled ? value : defaultValue),
  );
  const [seenDefault, setSeenDefault] = useState(defaultValue);
  if (!controlled && seenDefault !== defaultValue) {
    setSeenDefault(defaultValue);
    setEntry(phoneEntryOf(defaultValue));
  }
  // A caller's value other than the number typed here replaces what was typed.
  if (controlled && formatPhone(value) !== formatPhone(entry.typed)) {
    setEntry(phoneEntryOf(value));
  }

  // A reset of the surrounding form brings the field back to its default.
  const inputRef = useRef<HTMLInputElement>(null);
  useImperativeHandle(ref, () => inputRef.current!, []);
  useEffect(() => {
    const form = inputRef.current?.form;
    if (!form || controlled) return;
    const restore = () => setEntry(phoneEntryOf(defaultValue));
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
      value={entry.shown}
      onChange={(event) => {
        const field = event.target;
        const next = editPhoneEntry(entry, field.value, field.selectionEnd === field.value.length);
        setEntry(next);
        onValueChange?.(formatPhone(next.typed));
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
