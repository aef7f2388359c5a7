// A scanner at the till, measured in the real program (its automation build):
// codes typed one at a time through the X server at scanner speed into the
// sale screen's search field, each closed by Enter, with the stand-in back
// office on 127.0.0.1. For each scan: the scanner's Enter (as the X server
// took it) to the Enter reaching the page, to the search arriving at the
// back office (its request log), to the line in the cart (the page's DOM,
// seen by an observer on the cart) and to the next frame after it; and the
// code's first key to its Enter in the page.
import { cpus, loadavg } from 'node:os';
import { By } from 'selenium-webdriver';
import { startBackoffice } from '../../testing/backoffice/server';
import { startProgram, typeAsScanner, until, visibleWindows } from '../../tests/desktop/harness';
import { pageHelpers, pairedTillFiles } from '../../tests/desktop/workspaceHarness';

const scans = Number(process.env.SCANS ?? 30);
const runs = Number(process.env.RUNS ?? 3);
/** The pause after a scan's line came before the next code: one code at a time. */
const pauseMs = Number(process.env.PAUSE_MS ?? 400);
/** Between the keys of a code, as a scanner types. */
const keyGapMs = Number(process.env.KEY_GAP_MS ?? 5);

/** The demo seed's codes, each found as one product: barcodes and skus. */
const codes = [
  '4870001000012',
  'MLK-025',
  'CHS-100',
  '4870001000036',
  'APL-1KG',
  '4870001000043',
  '4870001000067',
  'TSH-01',
];

interface Scan {
  code: string;
  /** The code's first key to its Enter, both as the page saw them. */
  keysInPage: number;
  /** The scanner's Enter to the page's keydown of it. */
  enterInPage: number;
  /** The scanner's Enter to the search's arrival at the back office. */
  request: number;
  /** The scanner's Enter to the cart's line (added or counted up). */
  line: number;
  /** The scanner's Enter to the frame after the line. */
  frame: number;
}

/** What the page records: its keys and every change of the cart's lines, with wall-clock times. */
const recorder = `
  const cart = document.querySelector('[data-testid="pos-cart"]');
  const lines = () => [...cart.querySelectorAll('[data-testid="pos-cart-line"]')]
    .map((line) => line.dataset.productId + ' ' +
      line.querySelector('[data-testid="pos-line-quantity"]')?.textContent).join(',');
  const bench = { keys: [], changes: [], waiting: null };
  window.__scanBench = bench;
  window.addEventListener('keydown', (event) => {
    if (event.key !== 'Shift') bench.keys.push({ key: event.key, at: Date.now() });
  }, true);
  let last = lines();
  new MutationObserver(() => {
    const now = lines();
    if (now === last) return;
    last = now;
    const change = { at: Date.now(), frame: 0, lines: now };
    bench.changes.push(change);
    requestAnimationFrame(() => {
      change.frame = Date.now();
      bench.waiting?.();
    });
  }).observe(cart, { childList: true, subtree: true, characterData: true });`;

/** Waits (in the page) for the cart's next change and its frame, then hands over and clears the records. */
const collect = `
  const done = arguments[arguments.length - 1];
  const bench = window.__scanBench;
  const hand = () => {
    bench.waiting = null;
    done({ keys: bench.keys.splice(0), changes: bench.changes.splice(0) });
  };
  if (bench.changes.some((change) => change.frame > 0)) hand();
  else bench.waiting = hand;`;

interface Records {
  keys: { key: string; at: number }[];
  changes: { at: number; frame: number; lines: string }[];
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function oneRun(): Promise<Scan[]> {
  const backoffice = await startBackoffice({ seed: 'demo' });
  const seed = await backoffice.control.reset();
  const program = await startProgram({
    files: pairedTillFiles(backoffice, seed, { locale: 'ru' }),
  });
  const page = pageHelpers(() => program);
  const { driver } = program;
  try {
    await page.shown('pos-login-form');
    await driver
      .findElement(By.css('[data-testid="pos-login-phone"]'))
      .sendKeys(seed.cashier.phone);
    await driver
      .findElement(By.css('[data-testid="pos-login-password"]'))
      .sendKeys(seed.cashier.password);
    await page.press('pos-login-submit');
    await until(async () => (await visibleWindows()).length === 1, 'the main window alone');
    await program.switchTo('main');
    await page.press('pos-shift-open');
    await until(async () => (await page.text('pos-shelf')) !== null, 'the shelf', 20_000);
    await until(
      async () =>
        (await page.script<string | null>(
          'return document.activeElement?.getAttribute("data-testid") ?? null',
        )) === 'pos-search',
      'the search field focused',
    );
    await driver.manage().setTimeouts({ script: 30_000 });
    await page.script(recorder);
    await sleep(500);
    await backoffice.control.clearRequests();

    const results: Scan[] = [];
    for (let index = 0; index < scans; index += 1) {
      const code = codes[index % codes.length]!;
      const typed = await typeAsScanner(program.pid, `${code}\n`, keyGapMs);
      const enter = typed.at(-1)!;
      const records = await driver.executeAsyncScript<Records>(collect);
      const pageEnter = records.keys.find((key) => key.key === 'Enter');
      const change = records.changes[0];
      if (!pageEnter || !change || records.keys.length !== code.length + 1) {
        throw new Error(
          `scan ${code}: keys ${JSON.stringify(records.keys)}, changes ${JSON.stringify(records.changes)}`,
        );
      }
      const searches = (await backoffice.control.requests()).filter(
        (request) =>
          request.path.endsWith('/pos/products') &&
          new URLSearchParams(request.query).get('query') === code,
      );
      if (searches.length !== 1) throw new Error(`scan ${code}: ${searches.length} searches`);
      await backoffice.control.clearRequests();
      results.push({
        code,
        keysInPage: pageEnter.at - records.keys[0]!.at,
        enterInPage: pageEnter.at - enter,
        request: Date.parse(searches[0]!.time) - enter,
        line: change.at - enter,
        frame: change.frame - enter,
      });
      await sleep(pauseMs);
    }
    return results;
  } finally {
    await program.stop();
    await backoffice.close();
  }
}

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]!;
  const ms = (value: number) => value.toFixed(0).padStart(6);
  return `${ms(at(0.5))} ${ms(at(0.95))} ${ms(sorted.at(-1)!)}`;
}

function report(title: string, all: Scan[]): void {
  const row = (name: string, key: keyof Omit<Scan, 'code'>) =>
    console.log(`${name.padEnd(38)} ${summary(all.map((scan) => scan[key]))}`);
  console.log(`${title.padEnd(38)} ${'p50'.padStart(6)} ${'p95'.padStart(6)} ${'max'.padStart(6)}`);
  row('first key → Enter, in the page', 'keysInPage');
  row('Enter → Enter in the page', 'enterInPage');
  row('Enter → search at the back office', 'request');
  row('Enter → line in the cart', 'line');
  row('Enter → frame after the line', 'frame');
}

const load = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(' ');

async function main() {
  console.log(
    `${runs} runs of ${scans} codes typed through the X server, ${keyGapMs} ms a key, ` +
      `one at a time (${pauseMs} ms after each line); times in ms; ${cpus().length} processors; ` +
      `the page drawn ${process.env.WEBKIT_DISABLE_COMPOSITING_MODE === '1' ? 'without' : 'with'} compositing`,
  );
  const all: Scan[] = [];
  for (let run = 1; run <= runs; run += 1) {
    const before = load();
    const scansOfRun = await oneRun();
    all.push(...scansOfRun);
    console.log('');
    console.log(`load average ${before} before, ${load()} after`);
    report(`run ${run}`, scansOfRun);
  }
  console.log('');
  report(`all ${all.length} scans`, all);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
