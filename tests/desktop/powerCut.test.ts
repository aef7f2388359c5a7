// A sale queued without a connection survives the till's power being cut
// right after the done screen shows: started again with the back office
// reachable, the program books it exactly once.
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import type { SeedInfo } from '../../testing/backoffice/control';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { startProgram, until, visibleWindows, type Program } from './harness';
import { pageHelpers, pairedTillFiles } from './workspaceHarness';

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
