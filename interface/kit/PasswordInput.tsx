import { Eye, EyeOff } from 'lucide-react';
import { memo, useEffect, useId, useRef, useState, type InputHTMLAttributes } from 'react';
import { uiText } from './dictionary';
import type { ControlSize } from './Button';
import { cn } from './cn';
import { inputClasses } from './inputs';

export interface PasswordInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'size' | 'type'
> {
  invalid?: boolean;
  /** Adds the widget library's strength check and a row of four bars under the field. */
  strength?: boolean;
  size?: ControlSize;
  /** Language of the reveal toggle's label; the kit's language when absent. */
  locale?: string;
}

// The widget library announces every switch of the toggle with this event.
const toggledEvent = 'toggle.hs.toggle-select';

const strengthOptions = (fieldId: string) =>
  JSON.stringify({
    target: `#${fieldId}`,
    checksExclude: ['special-characters'],
    stripClasses:
      'hs-strong-password:opacity-100 hs-strong-password-accepted:bg-teal-500 h-2 flex-auto rounded-full bg-primary opacity-50 mx-1',
  });

/**
 * A password field with a reveal toggle run by the widget library. The
 * library switches the input's type itself; the component follows its toggle
 * event so that a re-render (a controlled value, a new label) applies the
 * same type instead of hiding a revealed password again. Memoised, so a
 * parent's re-render with the same properties does not touch the field.
 */
export const PasswordInput = memo(function PasswordInput({
  invalid = false,
  strength = false,
  size = 'md',
  id,
  locale,
  className,
  ...rest
}: PasswordInputProps) {
  const instanceId = useId();
  const fieldId = id ?? `password-${instanceId.replaceAll(':', '')}`;
  const [shown, setShown] = useState(false);
  const toggleRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const toggle = toggleRef.current;
    if (!toggle) return;
    const follow = () => setShown(toggle.classList.contains('active'));
    toggle.addEventListener(toggledEvent, follow);
    return () => toggle.removeEventListener(toggledEvent, follow);
  }, []);

  return (
    <div>
      <div className="relative">
        <input
          id={fieldId}
          type={shown ? 'text' : 'password'}
          aria-invalid={invalid ? 'true' : undefined}
          className={cn(inputClasses(size, { invalid }), 'pe-10', className)}
          {...rest}
        />
        <button
          ref={toggleRef}
          type="button"
          data-hs-toggle-password={JSON.stringify({ target: `#${fieldId}` })}
          aria-label={uiText('showPassword', locale)}
          className="absolute inset-y-0 end-0 z-10 flex items-center rounded-e-lg px-3 text-muted-foreground hover:text-foreground focus:text-foreground focus:outline-hidden"
        >
          {shown ? (
            <Eye aria-hidden className="size-4 shrink-0" />
          ) : (
            <EyeOff aria-hidden className="size-4 shrink-0" />
          )}
        </button>
      </div>
      {strength && (
        <div
          id={`${fieldId}-strength`}
          data-hs-strong-password={strengthOptions(fieldId)}
          className="-mx-1 mt-2 flex"
        />
      )}
    </div>
  );
});
