import type { ReactNode } from 'react';
import { CircleAlert, CloudUpload, History, WifiOff, type LucideIcon } from 'lucide-react';
import type { Shift } from '../../api/wire';
import { fillPlaceholder, type Locale, type PosCopy } from '../../i18n';
import { cn } from '../../kit';
import { formatShopTime, zonedInstant } from '../../shell/format';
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

/**
 * Below 1536 px the connection badges and the refused sales' button show
 * their icon and count in place of their words (the words stay their
 * accessible name and tooltip): with the shift's buttons, Kazakh words need
 * more than a 1280 px row.
 */
const badgeIcons: Partial<Record<HeaderBadge['key'] | 'refused' | 'restart', LucideIcon>> = {
  offline: WifiOff,
  queued: CloudUpload,
  refused: CircleAlert,
  restart: History,
};

/** A badge's words around its count: the words hidden to the eye when the row is short. */
function BadgeLabel({
  kind,
  template,
  count,
}: {
  kind: keyof typeof badgeIcons;
  template: string;
  count?: number;
}) {
  const Icon = badgeIcons[kind]!;
  const at = template.indexOf('{count}');
  const [before, after] =
    count === undefined || at < 0
      ? [template, '']
      : [template.slice(0, at), template.slice(at + 7)];
  return (
    <>
      <Icon aria-hidden className="size-4 shrink-0 2xl:hidden" />
      <span className="max-2xl:sr-only">{before}</span>
      {count !== undefined && at >= 0 && count}
      {after !== '' && <span className="max-2xl:sr-only">{after}</span>}
    </>
  );
}

const badgeTones: Record<HeaderBadgeTone, string> = {
  warning: 'bg-warning-subtle text-warning',
  muted: 'bg-muted-active text-foreground',
  destructive: 'bg-destructive-subtle text-destructive',
};

/** A badge that opens what it counts: its words are its tooltip where the row hides them. */
function BadgeButton({
  kind,
  testId,
  tone,
  template,
  count,
  onClick,
}: {
  kind: 'refused' | 'restart';
  testId: string;
  tone: HeaderBadgeTone;
  template: string;
  count: number;
  onClick?(): void;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      title={fillPlaceholder(template, 'count', count)}
      className={cn(
        'inline-flex touch-manipulation items-center gap-1 rounded-2xl px-3 py-1 text-sm font-medium',
        shrinkingLabelClass,
        badgeTones[tone],
      )}
    >
      <BadgeLabel kind={kind} template={template} count={count} />
    </button>
  );
}

/** The shape of the header's buttons and of the menus' triggers. */
export const headerButtonClass =
  'inline-flex h-12 shrink-0 touch-manipulation items-center justify-center rounded-xl border border-card-line px-4 text-base font-medium whitespace-nowrap text-foreground active:bg-muted-active disabled:pointer-events-none disabled:opacity-50';

/**
 * A label that breaks onto a second line inside its box when the header's row
 * is short (Kazakh with the parked receipts' button at 1280 px), so the row
 * never wraps.
 */
const shrinkingLabelClass = 'shrink text-center leading-tight text-balance whitespace-normal';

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
      className={cn(headerButtonClass, shrinkingLabelClass)}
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
  /** Money steps an earlier run left that still wait for a clear answer; above 0 the header offers their sheet. */
  restartCount?: number;
  onRestart?(): void;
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
  restartCount = 0,
  onRestart,
}: PosHeaderProps) {
  // The age follows the controller's state: worked out again at every drawing, no timer.
  // eslint-disable-next-line react-hooks/purity
  const badges = headerBadges(copy, { shift, expired, online, queuedCount }, Date.now());
  return (
    <header
      data-testid="pos-header"
      className="border-card-line bg-card flex items-center justify-between gap-3 border-b px-4 py-3"
    >
      {/* One row at any width the till runs at: the shift's line gives way
          first, then the labels on the right break inside their boxes. */}
      <div className="flex min-w-fit flex-1 items-baseline gap-3">
        <h1 className="text-xl font-semibold whitespace-nowrap">{copy.title}</h1>
        {shift && (
          <span
            data-testid="pos-header-shift"
            className="text-muted-foreground min-w-0 flex-1 truncate text-sm contain-inline-size"
          >
            {copy.shift.current} ·{' '}
            {fillPlaceholder(copy.shift.since, 'time', formatShopTime(shift.openedAt))}
          </span>
        )}
      </div>
      <div className="flex min-w-0 items-center justify-end gap-2">
        {badges.map((badge) => (
          <span
            key={badge.key}
            data-testid={badge.testId}
            data-badge={badge.key}
            title={badge.key === 'age' ? undefined : badge.text}
            className={cn(
              'inline-flex items-center gap-1 rounded-2xl px-3 py-1 text-sm font-medium',
              shrinkingLabelClass,
              badgeTones[badge.tone],
            )}
          >
            {badge.key === 'offline' && <BadgeLabel kind="offline" template={badge.text} />}
            {badge.key === 'queued' && (
              <BadgeLabel kind="queued" template={copy.offline.queued} count={queuedCount} />
            )}
            {badge.key === 'age' && badge.text}
          </span>
        ))}
        {refusedCount > 0 && (
          <BadgeButton
            kind="refused"
            testId="pos-refused-open"
            tone="destructive"
            template={copy.refused.badge}
            count={refusedCount}
            onClick={onRefused}
          />
        )}
        {restartCount > 0 && (
          <BadgeButton
            kind="restart"
            testId="pos-restart-open"
            tone="warning"
            template={copy.restart.badge}
            count={restartCount}
            onClick={onRestart}
          />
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
