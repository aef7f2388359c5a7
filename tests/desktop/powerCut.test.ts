// Money on its way survives the till's power being cut (SIGKILL of the
// program and its web view helpers) or the program being ended (SIGTERM): a
// sale queued just before, a sale or a return whose answer the back office
// was holding, and a provider payment the customer paid while the till was
// off are each booked exactly once at the next start, counted from the
// stand-in's own state.
import { execFileSync } from 'node:child_process';
import {
  appendFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { posCopyFor, type Locale } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import { startProgram, until, visibleWindows, type Program } from './harness';
import { pageHelpers, pairedTillFiles } from './workspaceHarness';

const copy = posCopyFor('ru');
let backoffice: Backoffice;
let seed: SeedInfo;
let program: Program | undefined;
let home: string | undefined;

beforeAll(async () => {
  backoffice = await startBackoffice({ seed: 'demo' });
  seed = await backoffice.control.reset();
  seeded = new Set((await backoffice.control.state()).sales.map((sale) => sale.id));
});

afterEach(async () => {
  await program?.stop();
  program = undefined;
  if (home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

afterAll(async () => {
  await backoffice?.close();
});

const { script, text, press, scan } = pageHelpers(() => program);

/** Signs the cashier in when the login window asks, and goes to the main window. */
async function reachMainWindow(): Promise<void> {
  await until(async () => {
    const titles = (await visibleWindows()).map((window) => window.title);
    return titles.length === 1;
  }, 'one window');
  if ((await text('pos-login-form')) !== null) {
    const driver = program!.driver;
    // A remembered cashier is asked only for the password.
    const [phone] = await driver.findElements(By.css('[data-testid="pos-login-phone"]'));
    if (phone && (await phone.getAttribute('value')) === '')
      await phone.sendKeys(seed.cashier.phone);
    await driver
      .findElement(By.css('[data-testid="pos-login-password"]'))
      .sendKeys(seed.cashier.password);
    await press('pos-login-submit');
    await until(
      async () => (await visibleWindows()).map((window) => window.title).join() === 'Vorn Касса',
      'the main window alone',
    );
  }
  await program!.switchTo('main');
}

/** Sales the seed already holds are not this test's. */
let seeded = new Set<string>();
const booked = async () =>
  (await backoffice.control.state()).sales.filter((sale) => !seeded.has(sale.id));

it('books a sale queued just before the power was cut once, at the next start', async () => {
  program = await startProgram({
    files: pairedTillFiles(backoffice, seed),
  });
  home = program.home;
  const { dataDir } = program;
  await reachMainWindow();
  await press('pos-shift-open');
  await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
  await scan('TEA-100');
  await press('pos-pay');
  await until(async () => (await text('pos-payment')) !== null, 'the payment screen');

  // The sale cannot reach the back office: it is queued and the done screen shows receipt 0.
  await backoffice.control.offline('/pos/sales');
  await press('pos-confirm');
  await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
  const shownAt = Date.now();
  expect(await text('pos-done-receipt')).toBe('Чек №0');
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, 100 - (Date.now() - shownAt))));
  await program.powerCut();
  program = undefined;
  expect(await booked()).toHaveLength(0);
  const copyFile = join(dataDir, 'pos-queue.json');
  const copied = existsSync(copyFile)
    ? (JSON.parse(readFileSync(copyFile, 'utf8')) as unknown)
    : null;
  process.stdout.write(`queue copy on disk after the cut: ${JSON.stringify(copied)}\n`);

  // The back office is reachable again; the till starts in the same home.
  await backoffice.control.clearFaults();
  program = await startProgram({ home });
  await reachMainWindow();
  await until(async () => (await booked()).length > 0, 'the queued sale booked', 30_000);
  // Further passes (the 30 s period, the queue's own changes) book nothing more.
  await until(
    async () =>
      (await script<number>(
        'return JSON.parse(localStorage.getItem("vorn.pos.offline-queue") ?? "[]").length',
      )) === 0,
    'the queue emptied',
    15_000,
  );
  const sales = await booked();
  expect(sales).toHaveLength(1);
  expect(sales[0].total).toBe(1890);
});

// ---- money on its way when the power goes ----------------------------------------------------

type Cut = 'powerCut' | 'terminate';

/** Starts a paired till (again in `home` when given), signs in and has the sale screen. */
async function startTill(again = false, locale: Locale = 'ru'): Promise<void> {
  program = again
    ? await startProgram({ home })
    : await startProgram({ files: pairedTillFiles(backoffice, seed, { locale }) });
  home = program.home;
  await reachMainWindow();
  if ((await text('pos-shift-open')) !== null) await press('pos-shift-open');
  await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
}

/** Ends the program the chosen way; its home stays for the next start. */
async function cut(how: Cut): Promise<void> {
  await program![how]();
  program = undefined;
}

/** Presses `button` with the back office holding the POST of `route`, until it holds it. */
async function pressHeld(button: string, route: string) {
  const hold = await backoffice.control.addFault({ mode: 'hold', method: 'POST', route });
  await press(button);
  await until(
    async () => (await backoffice.control.held()).some((call) => call.path.endsWith(route)),
    `the held ${route}`,
    15_000,
  );
  return hold;
}

/** The money record and the queue the till keeps on disk, read after it has ended or settled. */
function queueFile(): { pending?: unknown[]; queue?: unknown[] } {
  const file = join(home!, 'data', 'kz.vorn.pos', 'pos-queue.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as object) : {};
}

/** Waits until the till's record of money on its way is empty on disk. */
async function settled(): Promise<void> {
  await until(
    async () => (queueFile().pending ?? []).length === 0,
    'the money record emptied',
    30_000,
  );
}

/** What the restart's sheet shows, item by item, once it is up. */
async function restartSheet(): Promise<{ kind: string; outcome: string; text: string }[]> {
  await until(
    async () => (await text('pos-restart-panel')) !== null,
    "the restart's sheet",
    20_000,
  );
  return script(
    `return [...document.querySelectorAll('[data-testid="pos-restart-item"]')].map((item) => ({
       kind: item.dataset.kind, outcome: item.dataset.outcome, text: item.textContent }))`,
  );
}

/** Waits until the restart's sheet shows every item with `outcome`; gives its items. */
async function restartSheetSays(outcome: string) {
  return until(
    async () => {
      const items = await restartSheet();
      return items.length > 0 && items.every((item) => item.outcome === outcome) && items;
    },
    `the restart's sheet saying ${outcome}`,
    30_000,
  );
}

/** Pictures of the restart's sheet in both themes. */
async function restartPictures(name: string): Promise<void> {
  for (const mode of ['light', 'dark']) {
    await script(
      `document.documentElement.classList.toggle('dark', arguments[0] === 'dark');
       document.documentElement.classList.toggle('light', arguments[0] !== 'dark');`,
      mode,
    );
    await program!.screenshot(`restart-${name}-${mode}.png`);
  }
}

/** The cashier reads the sheet and acknowledges it: the sale screen is theirs again. */
async function acknowledgeRestart(): Promise<void> {
  await press('pos-restart-acknowledge');
  await until(async () => (await text('pos-restart-panel')) === null, "the restart's sheet gone");
}

const cuts: Cut[] = ['powerCut', 'terminate'];

it.each(cuts)(
  'a sale the back office booked while its answer was on the way is booked once after a %s',
  async (how) => {
    await backoffice.control.reset();
    seeded = new Set((await backoffice.control.state()).sales.map((sale) => sale.id));
    await startTill();
    await scan('TEA-100');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    const hold = await pressHeld('pos-confirm', '/pos/sales');
    // On disk before it went out.
    expect(queueFile().pending).toHaveLength(1);
    await cut(how);
    // The back office goes on with the call it held, whether it books it or
    // finds its caller gone.
    await backoffice.control.removeFault(hold.id);
    await backoffice.control.release(hold.id);

    await startTill(true);
    // Before selling, the cashier reads what became of the sale: booked, with its receipt.
    const [shown] = await restartSheetSays('booked');
    const [sale] = await booked();
    expect(shown).toMatchObject({ kind: 'sale' });
    expect(shown.text).toContain(`№${sale.receiptNumber}`);
    expect(shown.text).toContain(formatMoney(1890));
    expect(await text('pos-restart-print')).not.toBeNull();
    if (how === 'powerCut') await restartPictures('sale-ru');
    // So they ring nothing again.
    await acknowledgeRestart();
    await settled();
    await until(
      async () =>
        (await booked()).length === 1 &&
        (await script<number>(
          'return JSON.parse(localStorage.getItem("vorn.pos.offline-queue") ?? "[]").length',
        )) === 0,
      'the sale booked and the queue emptied',
      30_000,
    );
    expect(await booked()).toHaveLength(1);
  },
);

/**
 * A fresh till sells a milk and sends its return, which the back office holds:
 * the sale as booked and the switch that holds the return.
 */
async function milkReturnHeld(locale: Locale) {
  await backoffice.control.reset();
  await startTill(false, locale);
  await scan('MLK-025');
  await press('pos-pay');
  await press('pos-confirm');
  await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
  const [sold] = (await backoffice.control.state()).sales.slice(-1);
  await press('pos-next-sale');
  await press('pos-returns-open');
  await until(async () => (await text('pos-return-sale')) !== null, 'the recent sales', 15_000);
  await press('pos-return-sale', 0);
  await press('pos-return-plus-prd-milk');
  const hold = await pressHeld('pos-return-submit', '/pos/returns');
  return { sold, hold };
}

it.each(cuts)('a return on its way is refunded once after a %s', async (how) => {
  const locale = how === 'powerCut' ? 'ru' : 'kk';
  const { sold, hold } = await milkReturnHeld(locale);
  await cut(how);
  await backoffice.control.removeFault(hold.id);
  await backoffice.control.release(hold.id);

  await startTill(true);
  const [shown] = await restartSheetSays('booked');
  expect(shown).toMatchObject({ kind: 'return' });
  expect(shown.text).toContain(formatMoney(520));
  expect(shown.text).toContain(posCopyFor(locale).restart.returnBooked);
  await restartPictures(`return-${locale}`);
  await acknowledgeRestart();
  await settled();
  // What the cashier sees of the sale now: nothing left to bring back.
  await press('pos-returns-open');
  await until(async () => (await text('pos-return-sale')) !== null, 'the recent sales', 15_000);
  await press('pos-return-sale', 0);
  await until(async () => (await text('pos-return-picked')) !== null, 'the sale picked');
  expect(
    await script<boolean>(
      'return document.querySelector(\'[data-testid="pos-return-plus-prd-milk"]\')?.disabled ?? true',
    ),
  ).toBe(true);
  const refunds = (await backoffice.control.state()).returns.filter(
    (refund) => refund.saleId === sold.id,
  );
  expect(refunds).toHaveLength(1);
  expect(refunds[0].total).toBe(520);
});

it('tells a return on its way whose resend the back office refuses as maybe made already', async () => {
  const locale = 'kk';
  const { hold } = await milkReturnHeld(locale);
  await cut('powerCut');
  // The held first send goes nowhere once the till is off (the stand-in drops a call
  // whose caller went); its resend is refused, and the till cannot tell which it was.
  await backoffice.control.removeFault(hold.id);
  await backoffice.control.release(hold.id);
  const refused = await backoffice.control.addFault({
    mode: 'refuse',
    method: 'POST',
    route: '/pos/returns',
    status: 422,
    body: { code: 'refund_too_many', message: 'Too many' },
  });

  await startTill(true);
  const [shown] = await restartSheetSays('mayBeBooked');
  expect(shown.text).toContain(
    posCopyFor(locale).restart.returnMayBeBooked.replace(
      '{reason}',
      posCopyFor(locale).errors.codes.refund_too_many,
    ),
  );
  await restartPictures(`return-may-be-booked-${locale}`);
  await acknowledgeRestart();
  await backoffice.control.removeFault(refused.id);
});

it.each(cuts)(
  'a provider payment paid while the till was off after a %s is booked once at the next start',
  async (how) => {
    const locale = how === 'powerCut' ? 'ru' : 'en';
    await backoffice.control.reset();
    await backoffice.control.settings({ providerPaidAfterPolls: null });
    seeded = new Set((await backoffice.control.state()).sales.map((sale) => sale.id));
    await startTill(false, locale);
    await scan('TEA-100');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');
    await script(
      'document.querySelector(\'[data-testid="pos-payment-method"][data-method-id="pm-qr"]\').click()',
    );
    await until(async () => (await text('pos-qr-panel')) !== null, 'the QR panel', 15_000);
    const [payment] = (await backoffice.control.state()).providerPayments;
    expect(queueFile().pending).toEqual([
      expect.objectContaining({ kind: 'provider', id: `qr:${payment.paymentId}` }),
    ]);
    await cut(how);
    // The customer pays from the bank's app while the till is off.
    await backoffice.control.markPaid(payment.paymentId);

    await startTill(true);
    await until(async () => (await booked()).length === 1, 'the paid payment booked', 30_000);
    // The cashier is told the customer's payment came and the sale is booked: nobody pays twice.
    const [shown] = await restartSheetSays('booked');
    expect(shown).toMatchObject({ kind: 'provider' });
    expect(shown.text).toContain(
      posCopyFor(locale).restart.providerBooked.replace(
        '{number}',
        String((await booked())[0].receiptNumber),
      ),
    );
    await restartPictures(`provider-${locale}`);
    await acknowledgeRestart();
    await settled();
    const [sale] = await booked();
    expect(sale.idempotencyKey).toBe(`qr:${payment.paymentId}`);
    expect(await booked()).toHaveLength(1);
  },
);

it('a sale on a full disk stays on the payment screen with its cart, and is booked once when there is room', async (context) => {
  if (process.getuid?.() !== 0) context.skip(); // mounting a small disk needs root
  await backoffice.control.reset();
  seeded = new Set((await backoffice.control.state()).sales.map((sale) => sale.id));
  home = mkdtempSync(join(tmpdir(), 'vorn-full-disk-'));
  const data = join(home, 'data');
  mkdirSync(data);
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=8m,mode=0700', 'tmpfs', data]);
  let keepFull: ReturnType<typeof setInterval> | undefined;
  try {
    program = await startProgram({ home, files: pairedTillFiles(backoffice, seed) });
    await reachMainWindow();
    await press('pos-shift-open');
    await until(async () => (await text('pos-shelf')) !== null, 'the shelf', 20_000);
    await scan('TEA-100');
    await press('pos-pay');
    await until(async () => (await text('pos-payment')) !== null, 'the payment screen');

    // The disk fills up to its last byte, and stays full: whatever the web
    // view's helpers give back is taken again at once.
    const filler = join(data, 'filler');
    const fill = () => {
      try {
        for (;;) appendFileSync(filler, Buffer.alloc(4096));
      } catch {
        // ENOSPC: full.
      }
    };
    fill();
    keepFull = setInterval(fill, 20);
    await press('pos-confirm');
    await until(
      async () => (await text('pos-error-line')) === copy.errors.diskFailed,
      'the full disk said',
      15_000,
    );
    expect(await text('pos-payment')).not.toBeNull();
    expect(await booked()).toHaveLength(0);

    // Room again: the same receipt goes, once.
    clearInterval(keepFull);
    rmSync(filler);
    await press('pos-confirm');
    await until(async () => (await text('pos-done')) !== null, 'the done screen', 15_000);
    expect(await booked()).toHaveLength(1);
  } finally {
    clearInterval(keepFull);
    // The disk is taken away at once (the web view's helpers may still hold
    // files on it); the home goes after it.
    await program?.terminate();
    program = undefined;
    execFileSync('umount', ['--lazy', data]);
  }
});

it('tells the cashier on the restart sheet that a money record it could not read was kept aside', async () => {
  // The last run's record was cut short on disk: the store keeps it aside and opens empty.
  home = mkdtempSync(join(tmpdir(), 'vorn-desktop-'));
  const dataDir = join(home, 'data', 'kz.vorn.pos');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  for (const [name, content] of Object.entries(pairedTillFiles(backoffice, seed))) {
    writeFileSync(join(dataDir, name), JSON.stringify(content), { mode: 0o600 });
  }
  const cutShort = '{"pending":[{"kind":"provider","id":"qr:pay_';
  writeFileSync(join(dataDir, 'pos-queue.json'), cutShort, { mode: 0o600 });
  program = await startProgram({ home });
  await reachMainWindow();

  const told = await until(
    () => text('pos-restart-set-aside'),
    'the record kept aside told',
    20_000,
  );
  const kept = readdirSync(dataDir).filter((name) => name.startsWith('pos-queue.json.corrupt-'));
  expect(kept).toHaveLength(1);
  expect(readFileSync(join(dataDir, kept[0]), 'utf8')).toBe(cutShort);
  expect(told).toBe(copy.restart.recordSetAside.replace('{name}', kept[0]));
  await restartPictures('record-set-aside');
  await acknowledgeRestart();
});
