import { useEffect, useRef, useState, type ReactNode } from 'react';
import { LogOut, Settings } from 'lucide-react';
import { shellCopyFor, type Locale } from '../../i18n';
import { cn } from '../../kit';
import { headerButtonClass } from './PosHeader';
import { useWorkspaceSteps } from '../steps';

export interface AppMenuItemProps {
  icon: ReactNode;
  label: string;
  onClick(): void;
  testId?: string;
  tone?: 'destructive';
  disabled?: boolean;
}

/** One entry of the corner menu. */
export function AppMenuItem({ icon, label, onClick, testId, tone, disabled }: AppMenuItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      data-testid={testId}
      disabled={disabled}
      className={cn(
        'flex min-h-12 w-full touch-manipulation items-center gap-3 px-4 text-start text-sm hover:bg-muted-hover active:bg-muted-active disabled:pointer-events-none disabled:opacity-50',
        tone === 'destructive' ? 'text-destructive' : 'text-foreground',
      )}
      onClick={onClick}
    >
      <span aria-hidden className="inline-flex size-5 shrink-0 items-center justify-center">
        {icon}
      </span>
      <span className="min-w-0">{label}</span>
    </button>
  );
}

export interface AppCornerMenuProps {
  locale: Locale;
  pointName: string;
  onSettings(): void;
  onSignOut(): void;
}

/**
 * The window's own menu at the header's end: the bound point, the settings
 * window and sign-out. Sign-out waits while a sale is being paid.
 */
export function AppCornerMenu({ locale, pointName, onSettings, onSignOut }: AppCornerMenuProps) {
  const copy = shellCopyFor(locale);
  const { inFlight } = useWorkspaceSteps();
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const pressed = (event: PointerEvent) => {
      if (!container.current?.contains(event.target as Node | null)) setOpen(false);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', pressed);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', pressed);
      document.removeEventListener('keydown', key);
    };
  }, [open]);

  return (
    <div ref={container} data-testid="pos-app-corner" className="relative shrink-0">
      <button
        type="button"
        data-testid="pos-app-menu-toggle"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={copy.status.menu}
        // The engine's tooltip is a window of its own, drawn over the page:
        // while the menu is open it would lie over the menu's entries.
        title={open ? undefined : copy.status.menu}
        className={cn(headerButtonClass, 'w-12 px-0', open && 'bg-muted-active')}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Settings aria-hidden className="size-6" />
      </button>
      {open && (
        <div
          role="menu"
          data-testid="pos-app-menu"
          className="border-card-line bg-card absolute end-0 top-full z-30 mt-2 w-64 overflow-hidden rounded-xl border shadow-lg"
        >
          {pointName !== '' && (
            <div data-testid="pos-app-point" className="border-card-line border-b px-4 py-3">
              <p className="text-muted-foreground text-xs">{copy.status.point}</p>
              <p data-testid="pos-point-name" className="text-sm font-medium break-words">
                {pointName}
              </p>
            </div>
          )}
          <AppMenuItem
            icon={<Settings className="size-5" />}
            label={copy.status.settings}
            testId="pos-app-settings"
            onClick={() => {
              setOpen(false);
              onSettings();
            }}
          />
          <AppMenuItem
            icon={<LogOut className="size-5" />}
            label={copy.status.signOut}
            testId="pos-app-sign-out"
            tone="destructive"
            disabled={inFlight}
            onClick={() => {
              if (inFlight) return;
              setOpen(false);
              onSignOut();
            }}
          />
        </div>
      )}
    </div>
  );
}
