// The shelf bench's page: the offline search over a generated shelf, a search
// field typed into key by key with the sale screen's results list drawn under it, and the
// shelf copy in this origin's local storage. bench.ts drives it through
// window.shelfBench, in Chromium and in the program's web view.
import '../../assets/styles.css';
import { useLayoutEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { PosProduct } from '../../interface/api/wire';
import { posCopyFor } from '../../interface/i18n';
import { titleOf } from '../../interface/workspace/helpers';
import {
  enqueueOfflineSale,
  loadShelf,
  readOfflineQueue,
  saveShelf,
  searchShelf,
} from '../../interface/workspace/offlineRecords';
import { SearchResults } from '../../interface/workspace/sale/SearchResults';
import { makeShelf } from './products';

/** One keystroke in the field, in milliseconds from the key's event. */
interface Keystroke {
  query: string;
  found: number;
  /** The search alone. */
  search: number;
  /** Until the list is in the document and laid out. */
  laidOut: number;
  /** Until the frame after it has been produced. */
  frame: number;
}

let products: PosProduct[] = [];
let keystrokes: Keystroke[] = [];
let pending: { start: number; query: string; search: number; found: number } | null = null;
let reset: (() => void) | null = null;

const now = () => performance.now();

function p(samples: number[], q: number): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
}

/** Median, 95th percentile and maximum of a list of milliseconds. */
function summary(samples: number[]) {
  return { n: samples.length, p50: p(samples, 0.5), p95: p(samples, 0.95), max: p(samples, 1) };
}

const copy = posCopyFor('ru');
const locales = { activeLocale: 'ru', fallbackLocale: 'ru' } as const;
const title = (product: PosProduct) => titleOf(product, locales);
const pick = () => {};

function BenchApp() {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<PosProduct[]>([]);
  const keyAt = useRef(0);
  reset = () => {
    setQuery('');
    setResults([]);
  };

  useLayoutEffect(() => {
    const typed = pending;
    if (!typed) return;
    pending = null;
    void document.body.offsetHeight; // the layout of the new list, done now
    const laidOut = now() - typed.start;
    requestAnimationFrame(() => {
      // The message arrives once the frame's work (style, layout, paint) is done.
      const channel = new MessageChannel();
      channel.port1.onmessage = () =>
        keystrokes.push({ ...typed, laidOut, frame: now() - typed.start });
      channel.port2.postMessage(0);
    });
  }, [results]);

  return (
    <div className="flex h-screen flex-col">
      <input
        data-testid="bench-query"
        className="m-4 rounded border p-2 text-lg"
        value={query}
        onKeyDown={(event) => {
          // The key's own time when it is on the page's clock, else now.
          const at = event.timeStamp;
          const t = now();
          keyAt.current = at > 0 && at <= t && t - at < 1000 ? at : t;
        }}
        onChange={(event) => {
          const text = event.target.value;
          const start = keyAt.current || now();
          keyAt.current = 0;
          const before = now();
          const found = text.trim() === '' ? [] : searchShelf(products, text);
          pending = { start, query: text, search: now() - before, found: found.length };
          setQuery(text);
          setResults(found);
        }}
      />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <SearchResults products={results} copy={copy} titleOf={title} onPick={pick} />
      </div>
    </div>
  );
}

const nextFrame = () =>
  new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));

/** The largest count in [low, high] for which `fits` holds, `fits(low)` being true. */
function largest(low: number, high: number, fits: (count: number) => boolean): number {
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle - 1;
  }
  return low;
}

function tryStore(key: string, text: string): boolean {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  } finally {
    localStorage.removeItem(key);
  }
}

const bench = {
  /** Makes a shelf of `count` products; gives the milliseconds it took. */
  generate(count: number): number {
    const start = now();
    products = makeShelf(count);
    return now() - start;
  },

  /**
   * Every prefix of every query searched as the keys are typed, `rounds`
   * times; the first keystroke of all is on a list never searched before.
   */
  searchKeys(queries: string[], rounds: number) {
    products = [...products];
    const samples: number[] = [];
    let first = -1;
    for (let round = 0; round < rounds; round += 1) {
      for (const query of queries) {
        for (let length = 1; length <= query.length; length += 1) {
          const start = now();
          searchShelf(products, query.slice(0, length));
          const spent = now() - start;
          if (first < 0) first = spent;
          samples.push(spent);
        }
      }
    }
    return { ...summary(samples), first };
  },

  /** Empties the field, focuses it and waits for the frame; drops earlier keystrokes. */
  async clear() {
    reset?.();
    await nextFrame();
    (document.querySelector('[data-testid="bench-query"]') as HTMLInputElement).focus();
    keystrokes = [];
  },

  /** The keystrokes typed since the last clear, once the last one is drawn. */
  async typed(keys: number) {
    const deadline = now() + 60_000;
    while (keystrokes.length < keys && now() < deadline) await nextFrame();
    return keystrokes;
  },

  summary(values: number[]) {
    return summary(values);
  },

  /**
   * The shelf copy in local storage: with one sale queued, the shelf is
   * saved and read back; how long each took, how many products came back
   * and whether the queued sale is still there.
   */
  storage() {
    localStorage.clear();
    enqueueOfflineSale(localStorage, {
      id: 'bench-sale',
      body: {
        items: [{ productId: 'p', quantity: 1 }],
        payments: [{ kind: 'cash', amount: 100 }],
        cashTendered: 100,
        idempotencyKey: 'bench-sale',
      },
      total: 100,
      createdAt: new Date(0).toISOString(),
      attempts: 1,
      lastError: null,
    });
    let start = now();
    saveShelf(localStorage, 'w1', products);
    const save = now() - start;
    start = now();
    const kept = loadShelf(localStorage, 'w1').length;
    const load = now() - start;
    const stored = localStorage.getItem('vorn.pos.shelf.w1')?.length ?? 0;
    const queueKept = readOfflineQueue(localStorage).length === 1;
    localStorage.clear();
    return { save, load, kept, stored, queueKept };
  },

  /**
   * This origin's room in local storage: the longest single text it keeps
   * (in characters, Latin and Cyrillic), and the most products of the shelf
   * whose JSON text it keeps in one value.
   */
  quota() {
    localStorage.clear();
    const latin = largest(0, 64 * 1024 * 1024, (n) => tryStore('q', 'a'.repeat(n)));
    const cyrillic = largest(0, 64 * 1024 * 1024, (n) => tryStore('q', 'ж'.repeat(n)));
    const parts = products.map((product) => JSON.stringify(product));
    const count = largest(0, parts.length, (n) =>
      tryStore('q', `[${parts.slice(0, n).join(',')}]`),
    );
    const chars = count === 0 ? 0 : `[${parts.slice(0, count).join(',')}]`.length;
    const whole = `[${parts.join(',')}]`.length;
    return { latin, cyrillic, count, chars, whole };
  },
};

declare global {
  interface Window {
    shelfBench: typeof bench;
  }
}

window.shelfBench = bench;
// Its own layer over whatever the page shows (the program's window, when injected there).
const layer = document.createElement('div');
layer.className = 'bg-background text-foreground fixed inset-0 z-[100]';
document.body.append(layer);
createRoot(layer).render(<BenchApp />);
