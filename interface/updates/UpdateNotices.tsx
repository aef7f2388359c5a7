import { fillPlaceholder, shellCopyFor } from '../i18n';
import { Alert, Button, cn } from '../kit';
import type { UpdatesState } from './useUpdates';

export interface UpdateNoticesProps {
  updates: Pick<
    UpdatesState,
    'check' | 'installing' | 'error' | 'countdown' | 'held' | 'install' | 'postpone'
  >;
  locale: string;
}

const topStrip = 'fixed inset-x-0 top-0 z-[60] flex justify-center p-3';
// The tones of the dark theme are see-through; a notice over the workspace
// stands on the window's own background.
const backing = 'bg-background w-full max-w-[42rem] rounded-lg';

/**
 * What the main window shows of the update client's answer, chosen by its
 * action alone: the update banner (an update or a downgrade with a release),
 * the wait notice, or the block overlay that covers the whole window.
 */
export function UpdateNotices({ updates, locale }: UpdateNoticesProps) {
  const { check, installing, error, countdown, held } = updates;
  const copy = shellCopyFor(locale).updates;
  if (!check) return null;

  if (check.action === 'block') {
    return (
      <div
        data-testid="pos-update-blocked"
        className="bg-background/90 fixed inset-0 z-[70] flex items-center justify-center p-6"
      >
        <div className={cn(backing, 'max-w-[32rem]')}>
          <Alert tone="destructive">{copy.blocked}</Alert>
        </div>
      </div>
    );
  }

  if (check.action === 'wait') {
    return (
      <div className={topStrip}>
        <div className={backing}>
          <Alert tone="warning">{copy.waitReissue}</Alert>
        </div>
      </div>
    );
  }

  const { release } = check;
  if (!release || (check.action !== 'update' && check.action !== 'downgrade')) return null;

  const title =
    check.mandatory && release.cancelReason
      ? fillPlaceholder(copy.recalled, 'reason', release.cancelReason)
      : fillPlaceholder(copy.available, 'version', release.version);

  return (
    <div data-testid="pos-update-banner" className={topStrip}>
      <div className={cn(backing, 'shadow-lg')}>
        <Alert
          tone={check.mandatory ? 'warning' : 'info'}
          title={<span data-testid="pos-update-title">{title}</span>}
        >
          {release.notes !== '' && <p className="text-sm whitespace-pre-line">{release.notes}</p>}
          {countdown !== null && (
            <p data-testid="pos-update-countdown" className="mt-1 text-sm">
              {fillPlaceholder(copy.mandatory, 'seconds', String(countdown))}
            </p>
          )}
          {error !== '' && (
            <p data-testid="pos-update-error" className="text-destructive mt-1 text-sm">
              {error === 'queue'
                ? copy.queueNotEmpty
                : error === 'money'
                  ? copy.moneyInFlight
                  : copy.failed}
            </p>
          )}
          <div className="mt-3 flex flex-wrap gap-2">
            <Button
              data-testid="pos-update-install"
              size="sm"
              variant="primary"
              loading={installing}
              disabled={held}
              onClick={updates.install}
            >
              {installing ? copy.installing : copy.install}
            </Button>
            {!check.mandatory && (
              <Button
                data-testid="pos-update-later"
                size="sm"
                variant="ghost"
                onClick={updates.postpone}
              >
                {copy.later}
              </Button>
            )}
          </div>
        </Alert>
      </div>
    </div>
  );
}
