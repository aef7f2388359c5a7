import type { ReactNode } from 'react';
import type { Shift } from '../api/wire';
import { fillPlaceholder, type Locale, type PosCopy } from '../i18n';
import { cn } from '../kit';
import { formatShopTime, zonedInstant } from '../shell/format';
import { HeaderPreferences } from './HeaderPreferences';

const hourMs = 3_600_000;

/** From this many hours on, the header warns that the shift is getting old. */
export const shiftAgeWarningHours = 20;

/**
 * Whole hours since the shift opened; 0 without a shift, null when its
 * opening time cannot be read.
 */
export function shiftAgeHours(shift: Shift | null, now: number): number | null {
  if (!shift) return 0;
  const opened = zonedInstant(shift.openedAt);
  if (!opened) return null;
  return Math.floor((now - opened.getTime()) / hourMs);
}

export type HeaderBadgeTone = 'warning' | 'muted' | 'destructive';

export interface HeaderBadge {
  key: 'offline' | 'queued' | 'age';
  tone: HeaderBadgeTone;
  text: string;
  testId?: string;
}

export interface HeaderBadgeInputs {
  shift: Shift | null;
  expired: boolean;
  online: boolean;
  queuedCount: number;
}

/** The header's badges in their order: offline, unsent sales, the shift's age. */
export function headerBadges(copy: PosCopy, inputs: HeaderBadgeInputs, now: number): HeaderBadge[] {
  const badges: HeaderBadge[] = [];
  if (!inputs.online) {
    badges.push({
      key: 'offline',
      tone: 'warning',
      text: copy.offline.badge,
      testId: 'pos-offline-badge',
    });
  }
  if (inputs.queuedCount > 0) {
    badges.push({
      key: 'queued',
      tone: 'muted',
      text: fillPlaceholder(copy.offline.queued, 'count', inputs.queuedCount),
      testId: 'pos-queued-badge',
    });
  }
  if (inputs.shift) {
    const age = shiftAgeHours(inputs.shift, now);
    if (inputs.expired) {
      badges.push({ key: 'age', tone: 'destructive', text: copy.shift.expired });
    } else if (age !== null && age >= shiftAgeWarningHours) {
      badges.push({
        key: 'age',
        tone: 'warning',
        text: fillPlaceholder(copy.shift.expiring, 'hours', age),
      });
    }
  }
  return badges;
}

const badgeTones: Record<HeaderBadgeTone, string> = {
  warning: 'bg-warning-subtle text-warning',
  muted: 'bg-muted-active text-foreground',
  destructive: 'bg-destructive-subtle text-destructive',
};

/** The shape of the header's buttons and of the menus' triggers. */
export const headerButtonClass =
  'inline-flex h-12 shrink-0 touch-manipulation items-center justify-center rounded-xl border border-card-line px-4 text-base font-medium whitespace-nowrap text-foreground active:bg-muted-active disabled:pointer-events-none disabled:opacity-50';

function HeaderButton({
  testId,
  disabled,
  onClick,
  children,
}: {
  testId?: string;
  disabled?: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      disabled={disabled}
      className={headerButtonClass}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export interface PosHeaderProps {
  copy: PosCopy;
  locale: Locale;
  headerActions?: ReactNode;
  shift: Shift | null;
  expired: boolean;
  busy: boolean;
  parkedCount: number;
  online: boolean;
  queuedCount: number;
  /** Queued sales the back office refused for good; above 0 the header offers their sheet. */
  refusedCount?: number;
  /** A sale is being paid: the language switch waits. */
  inFlight: boolean;
  /** The open receipt has lines: the language switch waits for it to be finished or parked. */
  receiptOpen?: boolean;
  onClose(): void;
  onParked(): void;
  onCash(): void;
  onReturns(): void;
  onReport(): void;
  onLock(): void;
  onRefused?(): void;
}

/**
 * The bar above every screen: the title and the open shift, the connection,
 * queue and age badges, the language and theme menus, the shift's buttons
 * and the window's own actions. The age is worked out at every drawing.
 */
export function PosHeader({
  copy,
  locale,
  headerActions,
  shift,
  expired,
  busy,
  parkedCount,
  online,
  queuedCount,
  refusedCount = 0,
  inFlight,
  receiptOpen = false,
  onClose,
  onParked,
  onCash,
  onReturns,
  onReport,
  onLock,
  onRefused,
}: PosHeaderProps) {
  // The age follows the controller's state: worked out again at every drawing, no timer.
  // eslint-disable-next-line react-hooks/purity
  const badges = headerBadges(copy, { shift, expired, online, queuedCount }, Date.now());
  return (
    <header
      data-testid="pos-header"
      className="border-card-line bg-card flex flex-wrap items-center justify-between gap-3 border-b px-4 py-3"
    >
      <div className="flex min-w-0 shrink items-baseline gap-3">
        <h1 className="text-xl font-semibold whitespace-nowrap">{copy.title}</h1>
        {shift && (
          <span
            data-testid="pos-header-shift"
            className="text-muted-foreground min-w-0 truncate text-sm"
          >
            {copy.shift.current} ·{' '}
            {fillPlaceholder(copy.shift.since, 'time', formatShopTime(shift.openedAt))}
          </span>
        )}
      </div>
      <div className="flex flex-wrap items-center justify-end gap-2">
        {badges.map((badge) => (
          <span
            key={badge.key}
            data-testid={badge.testId}
            data-badge={badge.key}
            className={cn('rounded-full px-3 py-1 text-sm font-medium', badgeTones[badge.tone])}
          >
            {badge.text}
          </span>
        ))}
        {refusedCount > 0 && (
          <button
            type="button"
            data-testid="pos-refused-open"
            onClick={onRefused}
            className={cn(
              'touch-manipulation rounded-full px-3 py-1 text-sm font-medium',
              badgeTones.destructive,
            )}
          >
            {fillPlaceholder(copy.refused.badge, 'count', refusedCount)}
          </button>
        )}
        <HeaderPreferences
          copy={copy}
          locale={locale}
          inFlight={inFlight}
          receiptOpen={receiptOpen}
        />
        {shift && (
          <>
            {parkedCount > 0 && (
              <HeaderButton testId="pos-parked-open" onClick={onParked}>
                {copy.parked.parked} · {parkedCount}
              </HeaderButton>
            )}
            <HeaderButton testId="pos-returns-open" onClick={onReturns}>
              {copy.returns.open}
            </HeaderButton>
            <HeaderButton testId="pos-cash-open" onClick={onCash}>
              {copy.cash.open}
            </HeaderButton>
            <HeaderButton testId="pos-report-open" disabled={busy} onClick={onReport}>
              {copy.shift.report}
            </HeaderButton>
            <HeaderButton testId="pos-lock-open" onClick={onLock}>
              {copy.lock.step}
            </HeaderButton>
            <HeaderButton disabled={busy} onClick={onClose}>
              {copy.shift.close}
            </HeaderButton>
          </>
        )}
        {headerActions}
      </div>
    </header>
  );
}
