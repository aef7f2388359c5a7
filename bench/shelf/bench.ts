// The offline shelf: search per keystroke over 1k, 10k and 100k products, the
// time from a typed key to its results list drawn, saving and reading the
// shelf copy, and how much of a shelf local storage keeps — in Debian's
// Chromium and in the real program's web view (its automation build). The
// bench page (index.html, page.tsx) is built here the way the shipped page
// is built, into a temporary directory, and served under the page's policy.
import { mkdtemp, rm } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { build } from 'vite';
import { contentSecurityPolicy, launchChromium, serveStatic } from '../../tests/browser/harness';
import { startProgram } from '../../tests/desktop/harness';
import { typedQueries } from './products';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const sizes = (process.env.SIZES ?? '1000,10000,100000').split(',').map(Number);
const rounds = Number(process.env.ROUNDS ?? 5);
/**
 * Queries typed into the field per shelf above 10k products (the results
 * list draws every row found, which takes seconds at that size).
 */
const typedLarge = Number(process.env.TYPED_LARGE ?? 1);
/** The pause between typed keys: a quick cashier. */
const keyPause = Number(process.env.KEY_PAUSE_MS ?? 60);

interface Summary {
  n: number;
  p50: number;
  p95: number;
  max: number;
}
interface Keystroke {
  query: string;
  found: number;
  search: number;
  laidOut: number;
  frame: number;
}
interface Storage {
  save: number;
  load: number;
  kept: number;
  stored: number;
  queueKept: boolean;
}
interface Quota {
  latin: number;
  cyrillic: number;
  count: number;
  chars: number;
  whole: number;
}

/** One engine with the bench page open. */
interface Engine {
  name: string;
  call<T>(method: string, ...args: unknown[]): Promise<T>;
  /** Types `text` into the search field key by key. */
  type(text: string): Promise<void>;
}

interface Row {
  engine: string;
  size: number;
  search: Summary & { first: number };
  search1: Summary;
  laidOut: Summary;
  frame: Summary;
  found: number;
  storage: Storage;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function measure(engine: Engine, rows: Row[], quotas: Map<string, Quota>): Promise<void> {
  for (const size of sizes) {
    await engine.call('generate', size);
    const search = await engine.call<Summary & { first: number }>(
      'searchKeys',
      typedQueries(size),
      rounds,
    );
    const typed: Keystroke[] = [];
    const queries = typedQueries(size);
    for (const query of size > 10_000 ? queries.slice(1, 1 + typedLarge) : queries) {
      await engine.call('clear');
      await engine.type(query);
      typed.push(...(await engine.call<Keystroke[]>('typed', query.length)));
    }
    const pick = (key: 'search' | 'laidOut' | 'frame') =>
      engine.call<Summary>(
        'summary',
        typed.map((k) => k[key]),
      );
    rows.push({
      engine: engine.name,
      size,
      search,
      search1: await pick('search'),
      laidOut: await pick('laidOut'),
      frame: await pick('frame'),
      found: Math.max(...typed.map((k) => k.found)),
      storage: await engine.call<Storage>('storage'),
    });
    if (size === Math.max(...sizes)) quotas.set(engine.name, await engine.call<Quota>('quota'));
  }
}

async function buildPage(): Promise<string> {
  const dir = await mkdtemp(join(tmpdir(), 'shelf-bench-'));
  await build({
    configFile: join(repoRoot, 'vite.config.ts'),
    root: join(repoRoot, 'bench/shelf'),
    logLevel: 'warn',
    build: {
      outDir: dir,
      emptyOutDir: true,
      rolldownOptions: { input: join(repoRoot, 'bench/shelf/index.html') },
    },
  });
  return dir;
}

/** The bench page's script alone, as one classic script to run in a page that is already open. */
async function buildScript(): Promise<string> {
  const dir = await mkdtemp(join(tmpdir(), 'shelf-bench-script-'));
  try {
    await build({
      configFile: join(repoRoot, 'vite.config.ts'),
      root: join(repoRoot, 'bench/shelf'),
      logLevel: 'warn',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      build: {
        outDir: dir,
        emptyOutDir: true,
        lib: {
          entry: join(repoRoot, 'bench/shelf/page.tsx'),
          formats: ['iife'],
          name: 'shelfBenchPage',
          fileName: () => 'page.js',
        },
      },
    });
    return readFileSync(join(dir, 'page.js'), 'utf8');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function inChromium(url: string, rows: Row[], quotas: Map<string, Quota>): Promise<void> {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.setDefaultTimeout(600_000);
    await page.goto(url);
    await page.waitForFunction(() => 'shelfBench' in window);
    await measure(
      {
        name: 'Chromium',
        call: (method, ...args) =>
          page.evaluate(
            ([name, list]) =>
              (window.shelfBench as unknown as Record<string, (...a: unknown[]) => unknown>)[
                name as string
              ](...(list as unknown[])),
            [method, args] as const,
          ) as never,
        type: async (text) => {
          for (const key of text) {
            await page.keyboard.type(key);
            await sleep(keyPause);
          }
        },
      },
      rows,
      quotas,
    );
  } finally {
    await browser.close();
  }
}

/** The longest text the current page's origin keeps in local storage, in characters. */
const originRoom = `
  const done = arguments[arguments.length - 1];
  let low = 0, high = 64 * 1024 * 1024;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    let fits = true;
    try { localStorage.setItem('bench.room', 'a'.repeat(middle)); } catch { fits = false; }
    localStorage.removeItem('bench.room');
    if (fits) low = middle; else high = middle - 1;
  }
  done(low);`;

async function inWebView(script: string, rows: Row[], quotas: Map<string, Quota>): Promise<number> {
  const program = await startProgram();
  try {
    const { driver } = program;
    await driver.manage().setTimeouts({ script: 600_000 });
    // The program's own page, whose origin keeps the shelf copy: its room
    // first, then the bench run inside it. (The window navigates nowhere else.)
    const ownRoom = await driver.executeAsyncScript<number>(originRoom);
    await driver.executeScript(script);
    await driver
      .wait(async () => driver.executeScript('return "shelfBench" in window'), 10_000)
      .catch(async (error: unknown) => {
        const at = await driver.executeScript('return location.href + " " + document.title');
        throw new Error(`the bench did not start (${String(at)}): ${String(error)}`);
      });
    const field = await driver.wait(
      until.elementLocated(By.css('[data-testid="bench-query"]')),
      10_000,
    );
    await measure(
      {
        name: 'web view',
        call: (method, ...args) =>
          driver.executeAsyncScript(
            `const [method, args, done] = arguments;
             Promise.resolve(window.shelfBench[method](...args)).then(done, (e) => done({ error: String(e) }));`,
            method,
            args,
          ),
        type: async (text) => {
          for (const key of text) {
            await field.sendKeys(key);
            await sleep(keyPause);
          }
        },
      },
      rows,
      quotas,
    );
    return ownRoom;
  } finally {
    await program.stop();
  }
}

const ms = (value: number) => value.toFixed(1).padStart(7);

function report(rows: Row[], quotas: Map<string, Quota>, ownRoom: number | null): void {
  console.log(
    `Offline shelf search: ${rounds} rounds of ${typedQueries(1000).length} queries typed key by key in the search, ` +
      `then each query typed into the field (${keyPause} ms between keys; ${typedLarge} query above 10k products); times in ms.`,
  );
  console.log('"first" is the first keystroke on a list never searched before.');
  console.log('');
  console.log(
    `${'engine'.padEnd(9)} ${'products'.padStart(8)} | ${'search p50'.padStart(10)} ${'p95'.padStart(7)} ${'max'.padStart(7)} ${'first'.padStart(7)}` +
      ` | ${'key→laid out p95'.padStart(16)} ${'max'.padStart(7)} | ${'key→frame p95'.padStart(13)} ${'max'.padStart(7)} | ${'most found'.padStart(10)}`,
  );
  for (const row of rows) {
    console.log(
      `${row.engine.padEnd(9)} ${String(row.size).padStart(8)} | ${ms(row.search.p50).padStart(10)} ${ms(row.search.p95)} ${ms(row.search.max)} ${ms(row.search.first)}` +
        ` | ${ms(row.laidOut.p95).padStart(16)} ${ms(row.laidOut.max)} | ${ms(row.frame.p95).padStart(13)} ${ms(row.frame.max)} | ${String(row.found).padStart(10)}`,
    );
  }
  console.log('');
  console.log('Shelf copy in local storage (one sale queued first):');
  console.log(
    `${'engine'.padEnd(9)} ${'products'.padStart(8)} | ${'save ms'.padStart(8)} ${'load ms'.padStart(8)} | ${'kept'.padStart(7)} ${'stored chars'.padStart(12)} | queued sale`,
  );
  for (const row of rows) {
    const s = row.storage;
    console.log(
      `${row.engine.padEnd(9)} ${String(row.size).padStart(8)} | ${ms(s.save).padStart(8)} ${ms(s.load).padStart(8)} | ${String(s.kept).padStart(7)} ${String(s.stored).padStart(12)} | ${s.queueKept ? 'kept' : 'LOST'}`,
    );
  }
  console.log('');
  console.log(
    "Room in local storage (Chromium: the bench page's origin; web view: the program's page):",
  );
  for (const [engine, q] of quotas) {
    console.log(
      `${engine.padEnd(9)} longest text ${q.latin} Latin / ${q.cyrillic} Cyrillic characters; ` +
        `largest shelf in one value ${q.count} products (${q.chars} characters; the whole shelf is ${q.whole})`,
    );
  }
  if (ownRoom !== null)
    console.log(`web view: the program's own page keeps a text of ${ownRoom} Latin characters`);
}

async function main() {
  const dir = await buildPage();
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  const server = await serveStatic(dir, { 'Content-Security-Policy': contentSecurityPolicy(html) });
  const rows: Row[] = [];
  const quotas = new Map<string, Quota>();
  let ownRoom: number | null = null;
  try {
    const engines = (process.env.ENGINES ?? 'chromium,webview').split(',');
    if (engines.includes('chromium')) await inChromium(server.url, rows, quotas);
    if (engines.includes('webview')) ownRoom = await inWebView(await buildScript(), rows, quotas);
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
  report(rows, quotas, ownRoom);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
