import { useId, type HTMLAttributes, type ReactNode } from 'react';
import { uiText } from './dictionary';
import { cn } from './cn';
import { CloseIcon } from './icons';

export type AlertTone = 'info' | 'success' | 'warning' | 'destructive';

const tones: Record<AlertTone, string> = {
  info: 'border-sky-200 bg-sky-50 text-sky-800 dark:border-sky-500/20 dark:bg-sky-500/10 dark:text-sky-400',
  success:
    'border-green-200 bg-green-50 text-green-800 dark:border-green-500/20 dark:bg-green-500/10 dark:text-green-400',
  warning:
    'border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-500/20 dark:bg-amber-500/10 dark:text-amber-400',
  destructive:
    'border-red-200 bg-red-50 text-red-800 dark:border-red-500/20 dark:bg-red-500/10 dark:text-red-400',
};

export interface AlertProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  tone?: AlertTone;
  title?: ReactNode;
  /** Adds a close button that has the widget library remove the alert. */
  dismissible?: boolean;
  /** Language of the close button's label; the kit's language when absent. */
  locale?: string;
}

export function Alert({
  tone = 'info',
  title,
  dismissible = false,
  className,
  children,
  locale,
  id,
  ...rest
}: AlertProps) {
  const generatedId = `alert-${useId().replaceAll(':', '')}`;
  const alertId = id ?? (dismissible ? generatedId : undefined);
  return (
    <div
      role="alert"
      id={alertId}
      className={cn('rounded-lg border p-4 text-sm', tones[tone], className)}
      {...rest}
    >
      <div className="flex gap-x-3">
        <div className="flex grow flex-col">
          {title && <p className="font-semibold">{title}</p>}
          {children && <div className={title ? 'mt-1' : undefined}>{children}</div>}
        </div>
        {dismissible && (
          <button
            type="button"
            aria-label={uiText('close', locale)}
            data-hs-remove-element={`#${alertId}`}
            className="inline-flex size-6 shrink-0 items-center justify-center rounded-lg opacity-70 hover:opacity-100 focus:opacity-100 focus:outline-hidden"
          >
            <CloseIcon />
          </button>
        )}
      </div>
    </div>
  );
}
