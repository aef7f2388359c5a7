import { isDesktopShell, shellBridge } from '../platform/shell';

/**
 * Tells the shell once the window's first screen is drawn into `root` (its
 * first element appears there): the shell builds every window hidden and
 * shows it then, so it never appears as an empty frame. The page's
 * background goes along, as "#rrggbb", for the moment between showing the
 * window and its first frame.
 */
export function announceFirstScreen(root: HTMLElement): void {
  if (!isDesktopShell()) return;
  // The text face is asked for now, while the first screen is still being
  // built, rather than when that screen is first laid out.
  void fontSet()
    ?.load('1em "Noto Sans"', 'Aa Аа')
    .catch(() => {});
  if (root.firstElementChild) return announce();
  const observer = new MutationObserver(() => {
    if (!root.firstElementChild) return;
    observer.disconnect();
    announce();
  });
  observer.observe(root, { childList: true });
}

function announce(): void {
  // A hidden page is not laid out by itself: lay it out now, which asks for
  // the fonts it uses, and announce it once they are in, so that showing the
  // window takes one paint and nothing more.
  layOut();
  void Promise.resolve(fontSet()?.ready)
    .then(() => {
      layOut();
      return shellBridge().invoke('plugin:app|page_ready', { background: pageBackground() });
    })
    .catch(() => {
      // The shell shows the window after its own deadline anyway.
    });
}

function layOut(): void {
  document.body.getBoundingClientRect();
}

/** The body's background colour as "#rrggbb"; "" when it is not opaque. */
export function pageBackground(): string {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const context = canvas.getContext('2d');
  if (!context) return '';
  context.fillStyle = getComputedStyle(document.body).backgroundColor;
  context.fillRect(0, 0, 1, 1);
  const [red, green, blue, alpha] = context.getImageData(0, 0, 1, 1).data;
  if (alpha !== 255) return '';
  return `#${[red, green, blue].map((value) => value.toString(16).padStart(2, '0')).join('')}`;
}

function fontSet(): FontFaceSet | undefined {
  return (document as { fonts?: FontFaceSet }).fonts;
}
