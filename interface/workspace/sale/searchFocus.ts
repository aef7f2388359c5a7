/**
 * The search field as the place every scan lands: it takes the focus back
 * after each step that leaves the sale screen in front, and keys typed while
 * no text field has the focus are routed into it instead of reaching the
 * button that has it (a scanner's closing Enter would press that button).
 */
import { useEffect, useRef, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import type { PosScreen } from '../routes';
import type { WorkspaceState } from '../workspaceState';

/** Input types into which a key types text; other inputs (buttons, boxes) are controls. */
const textInputTypes = new Set([
  'text',
  'search',
  'tel',
  'url',
  'email',
  'password',
  'number',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
]);

/** Whether keys typed with this element focused are its own: a text field, a list or editable text. */
export function isTextEntry(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  if (element instanceof HTMLInputElement) return textInputTypes.has(element.type);
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element.isContentEditable === true;
}

/** Whether a modal layer (a sheet, the lock) lies over the screen now. */
export function modalShown(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

/** A key that types one character, with no command modifier held; a space is left to its button. */
function typesCharacter(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return false;
  return event.key.length === 1 && event.key !== ' ';
}

export interface SearchFocusOptions {
  /** The search field of the sale screen. */
  field: RefObject<HTMLInputElement | null>;
  /** The sale screen is shown with nothing over it: no sheet, no lock. */
  inFront: boolean;
  /**
   * Given while the done screen is shown with nothing over it: starts the
   * next sale, into whose search field a scan typed there goes.
   */
  startSale?: () => void;
  /** The cart's lines: every change of them (a line added, a quantity, a clear) gives the focus back. */
  cart: unknown;
  /** Sets the search text. */
  onQuery(text: string): void;
}

/**
 * Keeps the sale screen's search field ready for the scanner while the
 * screen is in front:
 * - the field takes the focus whenever the screen comes to the front (shown,
 *   a sheet closed, the lock lifted) and whenever the cart changes;
 * - a character key typed while the focus is on no text field (a button just
 *   pressed, or nothing) starts a new search text with that character and
 *   moves the focus into the field, so the rest of the burst and its Enter
 *   land there. The key is taken in the capture phase on the window, before
 *   the focused button sees it, and its own typing is suppressed; Enter and
 *   Space alone still press a focused button;
 * - on the done screen such a key starts the next sale first, so a scan
 *   there lands in the new receipt.
 */
export function useSearchFocus({
  field,
  inFront,
  startSale,
  cart,
  onQuery,
}: SearchFocusOptions): void {
  const latestOnQuery = useRef(onQuery);
  useEffect(() => {
    latestOnQuery.current = onQuery;
  }, [onQuery]);
  const latestStartSale = useRef(startSale);
  useEffect(() => {
    latestStartSale.current = startSale;
  }, [startSale]);
  const waitsForSale = startSale !== undefined;

  useEffect(() => {
    if (inFront && !modalShown()) field.current?.focus();
  }, [field, inFront, cart]);

  useEffect(() => {
    if (!inFront && !waitsForSale) return;
    const route = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !typesCharacter(event)) return;
      if (isTextEntry(document.activeElement) || modalShown()) return;
      // The sale screen is drawn at once, so the key after this one finds its field.
      const next = latestStartSale.current;
      if (!inFront && next) flushSync(next);
      const input = field.current;
      if (!input) return;
      // The text typed before the focus left belongs to an abandoned search:
      // the routed key begins a new one. The field shows it at once with the
      // caret after it, where the next keys of the burst go natively, before
      // the state's next render (which then finds the field as it is).
      event.preventDefault();
      input.focus();
      input.value = event.key;
      input.setSelectionRange(event.key.length, event.key.length);
      latestOnQuery.current(event.key);
    };
    window.addEventListener('keydown', route, true);
    return () => window.removeEventListener('keydown', route, true);
  }, [field, inFront, waitsForSale]);
}

/** Whether the screen is shown with none of the workspace's sheets or its lock over it. */
export function screenInFront(
  state: Pick<
    WorkspaceState,
    'screen' | 'loading' | 'customerOpen' | 'discountOpen' | 'cashOpen' | 'reportOpen' | 'locked'
  >,
  screen: PosScreen,
): boolean {
  return (
    state.screen === screen &&
    !state.loading &&
    !state.customerOpen &&
    !state.discountOpen &&
    !state.cashOpen &&
    !state.reportOpen &&
    !state.locked
  );
}
