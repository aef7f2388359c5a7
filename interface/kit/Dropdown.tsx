import { useId, type HTMLAttributes, type ReactNode } from 'react';
import { uiText } from './dictionary';
import { cn } from './cn';

export type DropdownPlacement = 'bottom-left' | 'bottom-right' | 'top-left' | 'top-right';

// Written out whole so that the stylesheet generator sees every class.
const placements: Record<DropdownPlacement, string> = {
  'bottom-left': '[--placement:bottom-left]',
  'bottom-right': '[--placement:bottom-right]',
  'top-left': '[--placement:top-left]',
  'top-right': '[--placement:top-right]',
};

// The widget library closes a menu on any click when its auto-close is
// "true", and only on clicks outside it when it is "inside".
const closeOnSelectClass = '[--auto-close:true]';
const stayOpenClass = '[--auto-close:inside]';

export interface DropdownProps {
  /** The toggle's content. */
  trigger: ReactNode;
  /** The entries, usually `DropdownItem`s. */
  children?: ReactNode;
  placement?: DropdownPlacement;
  /** True: picking an entry closes the menu. False: only a click elsewhere does. */
  closeOnSelect?: boolean;
  className?: string;
  menuClassName?: string;
  /** Classes of the toggle, over its own. */
  triggerClassName?: string;
  /** Language of the toggle's label; the kit's language when absent. */
  locale?: string;
  'data-testid'?: string;
}

/** A toggle and a menu run by the widget library's drop-down. */
export function Dropdown({
  trigger,
  children,
  placement = 'bottom-left',
  closeOnSelect = false,
  className,
  menuClassName,
  triggerClassName,
  locale,
  'data-testid': testId,
}: DropdownProps) {
  const toggleId = `dd-${useId().replaceAll(':', '')}`;
  return (
    <div
      className={cn(
        'hs-dropdown relative inline-flex',
        placements[placement],
        closeOnSelect ? closeOnSelectClass : stayOpenClass,
        className,
      )}
    >
      <button
        id={toggleId}
        type="button"
        aria-haspopup="menu"
        aria-expanded="false"
        aria-label={uiText('menu', locale)}
        data-testid={testId}
        className={cn(
          'hs-dropdown-toggle inline-flex h-9.5 items-center justify-center gap-x-2 rounded-lg px-3 text-sm font-medium text-foreground hover:bg-muted-hover focus:bg-muted-focus focus:outline-hidden',
          triggerClassName,
        )}
      >
        {trigger}
      </button>
      <div
        role="menu"
        aria-orientation="vertical"
        aria-labelledby={toggleId}
        className={cn(
          'hs-dropdown-menu hidden z-20 min-w-60 rounded-xl border border-dropdown-line bg-dropdown p-1 opacity-0 shadow-lg transition-[opacity,margin] duration-150 hs-dropdown-open:opacity-100',
          menuClassName,
        )}
      >
        {children}
      </div>
    </div>
  );
}

export interface DropdownItemProps extends HTMLAttributes<HTMLElement> {
  /** With an address the entry is a link. */
  href?: string;
  disabled?: boolean;
  type?: 'button' | 'submit' | 'reset';
}

const itemClasses =
  'flex w-full items-center gap-x-3 rounded-lg px-3 py-2 text-start text-sm text-dropdown-item-foreground hover:bg-dropdown-item-hover focus:bg-dropdown-item-focus focus:outline-hidden disabled:pointer-events-none disabled:opacity-50';

export function DropdownItem({ href, className, disabled, type, ...rest }: DropdownItemProps) {
  if (href !== undefined) {
    return <a href={href} role="menuitem" className={cn(itemClasses, className)} {...rest} />;
  }
  return (
    <button
      type={type ?? 'button'}
      role="menuitem"
      disabled={disabled}
      className={cn(itemClasses, className)}
      {...rest}
    />
  );
}
