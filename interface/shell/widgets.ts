/**
 * Elements the widget library turns into widgets when its auto-init runs.
 */
export const widgetSelector = [
  '.hs-accordion',
  '.hs-collapse-toggle',
  '.hs-datepicker',
  '.hs-dropdown',
  '.hs-overlay',
  '.hs-tooltip',
  '[role="tablist"]',
  '[data-hs-carousel]',
  '[data-hs-combo-box]',
  '[data-hs-copy-markup]',
  '[data-hs-datatable]',
  '[data-hs-file-upload]',
  '[data-hs-input-number]',
  '[data-hs-layout-splitter]',
  '[data-hs-pin-input]',
  '[data-hs-range-slider]',
  '[data-hs-remove-element]',
  '[data-hs-scroll-nav]',
  '[data-hs-scrollspy]',
  '[data-hs-select]',
  '[data-hs-stepper]',
  '[data-hs-strong-password]',
  '[data-hs-textarea-auto-height]',
  '[data-hs-theme-click-value]',
  '[data-hs-theme-switch]',
  '[data-hs-toggle-count]',
  '[data-hs-toggle-password]',
  '[data-hs-tree-view]',
  '[data-hs-overlay]',
].join(',');

/** How long a burst of insertions may last before one auto-init covers it. */
export const widgetInitDelayMs = 50;

declare global {
  interface Window {
    HSStaticMethods?: { autoInit(collection?: string | string[]): void };
  }
}

function runAutoInit(): void {
  window.HSStaticMethods?.autoInit();
}

function bringsWidgets(node: Node): boolean {
  if (node.nodeType !== Node.ELEMENT_NODE) return false;
  const element = node as Element;
  return element.matches(widgetSelector) || element.querySelector(widgetSelector) !== null;
}

/**
 * The widget library initialises what is on the page when the window loads,
 * which is before React renders anything. This runs its auto-init once now
 * and again, at most once per `widgetInitDelayMs`, after elements that may
 * hold widgets are inserted under `root`. Returns the function that stops it.
 */
export function startWidgetAutoInit(root: Node = document.body): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  runAutoInit();

  const observer = new MutationObserver((records) => {
    if (stopped || timer !== undefined) return;
    if (!records.some((record) => Array.from(record.addedNodes).some(bringsWidgets))) return;
    timer = setTimeout(() => {
      timer = undefined;
      if (!stopped) runAutoInit();
    }, widgetInitDelayMs);
  });
  observer.observe(root, { childList: true, subtree: true });

  return () => {
    stopped = true;
    clearTimeout(timer);
    timer = undefined;
    observer.disconnect();
  };
}
