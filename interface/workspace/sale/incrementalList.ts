import { useEffect, useRef, useState, type RefObject } from 'react';

/** Rows drawn at first and added each time the end of the list comes into view. */
export const listPageSize = 30;

/**
 * Draws a long list a page at a time: the first `pageSize` entries at once,
 * the next page whenever the marker placed after the drawn rows scrolls into
 * view. A keystroke that finds 40 000 products then costs one page of rows,
 * and every entry is still reached by scrolling. A new list starts again at
 * one page. Where the engine cannot watch the marker, every entry is drawn.
 */
export function useIncrementalList<T>(
  items: readonly T[],
  pageSize: number = listPageSize,
): { shown: readonly T[]; endMarker: RefObject<HTMLDivElement | null>; more: boolean } {
  const [drawn, setDrawn] = useState({ items, count: pageSize });
  // A new list (a new search answer) starts again at its first page.
  const count = drawn.items === items ? drawn.count : pageSize;
  if (drawn.items !== items) setDrawn({ items, count: pageSize });

  const watchable = typeof IntersectionObserver !== 'undefined';
  const more = watchable && count < items.length;
  const endMarker = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const marker = endMarker.current;
    if (!more || !marker) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        setDrawn((current) =>
          current.items === items ? { items, count: current.count + pageSize } : current,
        );
      },
      { rootMargin: '400px' },
    );
    observer.observe(marker);
    return () => observer.disconnect();
  }, [items, more, count, pageSize]);

  return { shown: more ? items.slice(0, count) : items, endMarker, more };
}
