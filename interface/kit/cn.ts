import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// The theme's colour tokens (from the stylesheet and the widget library's
// theme), named so that the merger files `text-muted-foreground-1` or
// `border-line-2` under colours and never under text sizes or border widths.
const themeColors = [
  'background',
  'background-1',
  'background-2',
  'background-plain',
  'foreground',
  'foreground-inverse',
  'inverse',
  'border',
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((step) => `line-${step}`),
  'line-inverse',
  ...['primary', 'secondary', 'layer', 'surface', 'muted', 'destructive'].flatMap((tone) =>
    ['', '-foreground', '-hover', '-focus', '-active', '-line', '-checked'].map(
      (state) => tone + state,
    ),
  ),
  ...[1, 2, 3, 4, 5].map((step) => `surface-${step}`),
  'muted-foreground-1',
  'muted-foreground-2',
  ...[50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950].map((step) => `primary-${step}`),
  ...['card', 'dropdown'].flatMap((part) =>
    ['', '-1', '-line', '-divider', '-header', '-footer', '-inverse'].map((role) => part + role),
  ),
  ...['foreground', 'hover', 'focus', 'active'].map((state) => `dropdown-item-${state}`),
  ...['success', 'warning', 'info'].flatMap((tone) => [tone, `${tone}-foreground`]),
];

const merge = extendTailwindMerge({ extend: { theme: { color: themeColors } } });

/**
 * Joins class-list parts, dropping empty and false ones; of two conflicting
 * utility classes the later one wins, so a caller's `className` overrides a
 * control's own.
 */
export function cn(...parts: ClassValue[]): string {
  return merge(clsx(parts));
}
