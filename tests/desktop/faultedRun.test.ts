// Money through a faulted network in the real program: a few hundred sales, a
// few dozen returns and cash movements made through the workspace's screens
// while the stand-in back office loses answers after booking, drops
// connections, answers 5xx, 408 and 429, refuses now and then, and goes
// offline for a while. The cashier does only what the program lets them do.
// At the end the faults lift, the offline queue drains, and the stand-in's
// own records are counted against what the till showed: each sale booked at
// most once and none the till did not show, no return refunded twice, the
// drawer's movements exactly those shown as recorded, and the expected cash
// following from the records.
//
// When the automation session drops under a program that still runs (the
// engine ends the page's web process, or the driver goes), the run says so in
// plain words, starts the program again on the same data, signs in as the
// screen asks, settles the step it was in from what the restarted till shows
// and the stand-in holds, and carries on. A program that ends by itself fails
// the run: a till does not close in the middle of a shift.
//
// FAULTED_RUN_SEED repeats a run's choices; FAULTED_RUN_SALES sets its length;
// FAULTED_RUN_PAGES=0 turns the portal-page faults off.
// The default test run makes fixed seeds' runs; scripts/soak makes long ones.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it, onTestFailed } from 'vitest';
import type { FaultSpec } from '../../testing/backoffice/control';
import { formatMoney } from '../../interface/shell/format';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { sessionLost, until } from './harness';
import { choicesAt, seedFrom } from '../../testing/backoffice/seeded';

/** `until` polling faster: a run of a few hundred steps waits mostly in these. */
async function soon<T>(
  probe: () => Promise<T | undefined | false>,
  what: string,
  ms = 10_000,
): Promise<T> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    // A session that has gone is said at once, not after the wait.
    const value = await probe().catch((error: unknown) => {
      if (sessionLost(error)) throw error;
      return undefined;
    });
    if (value) return value;
    await new Promise((r) => setTimeout(r, 40));
  }
  return until(probe, what, 100);
}
import { workspaceSuite } from './workspaceHarness';

const seed = seedFrom('FAULTED_RUN_SEED');
const salesToMake = Number(process.env.FAULTED_RUN_SALES ?? 240);
const returnsToMake = Math.max(1, Math.round(salesToMake / 8));
const movementsToMake = Math.max(1, Math.round(salesToMake / 8));
/** Presses of one button before the run counts the till as stuck. */
const pressLimit = 40;
/** Restarts of the program after a dropped session before the run gives up. */
const restartLimit = 3;
/**
 * Whether a sale's POST may meet a 200 portal page instead of the back office's
 * answer, before or after the sale is carried out; FAULTED_RUN_PAGES=0 turns it
 * off for one run.
 */
const pageFaultsOn = process.env.FAULTED_RUN_PAGES !== '0';
/** A line of progress every this many steps (FAULTED_RUN_PROGRESS=1). */
const progressEvery = process.env.FAULTED_RUN_PROGRESS ? 10 : 0;

// Each choice is drawn where it is made: step n's kind, sale n's goods, press k of
// step n's fault. What a press meets does not shift the choices of the steps after.
const places = { step: 1, goods: 2, press: 3, returned: 4, drawer: 5 } as const;
const chance = (random: () => number, share: number) => random() < share;
const pick = <T>(random: () => number, items: readonly T[]): T =>
  items[Math.floor(random() * items.length)];

type Exchange =
  | 'success'
  | 'drop-after-commit'
  | 'drop-before'
  | '5xx'
  | '408'
  | '429'
  | 'slow'
  | 'refusal'
  | 'page-before'
  | 'page-after-commit';

const exchanges: [Exchange, number][] = [
  ['success', 0.42],
  ['drop-after-commit', 0.14],
  ['drop-before', 0.12],
  ['5xx', 0.08],
  ['408', 0.04],
  ['429', 0.04],
  ['slow', 0.1],
  ['refusal', 0.06],
];

/**
 * A sale's share of successes that meet a portal's page instead, each way. Taken
 * out of the successes, so that with the pages off or on a seed makes the same
 * choices everywhere else.
 */
const pageShare = 0.04;

/**
 * What the next money call meets. A clear refusal only comes to a first send:
 * a back office does not refuse a request it may already have carried out.
 */
function pickExchange(random: () => number, firstSend: boolean, route: string): Exchange {
  let roll = random();
  for (const [exchange, share] of exchanges) {
    if (roll < share) {
      if (exchange === 'refusal' && !firstSend) return 'success';
      if (exchange === 'success' && pageFaultsOn && route === '/pos/sales') {
        if (roll < pageShare) return 'page-before';
        if (roll < 2 * pageShare) return 'page-after-commit';
      }
      return exchange;
    }
    roll -= share;
  }
  return 'success';
}

const refusals: Record<string, { status: number; body: unknown }> = {
  '/pos/sales': {
    status: 409,
    body: { code: 'payments_mismatch', message: 'payments do not match' },
  },
  '/pos/returns': { status: 409, body: { code: 'return_refused', message: 'return refused' } },
  '/pos/cash': {
    status: 409,
    body: { code: 'cash_not_enough', message: 'В ящике меньше этой суммы' },
  },
};

function faultFor(exchange: Exchange, route: string, random: () => number): FaultSpec | null {
  const call = { method: 'POST', route, times: 1 };
  switch (exchange) {
    case 'success':
      return null;
    case 'drop-after-commit':
      return { ...call, mode: 'drop-after-commit' };
    case 'drop-before':
      return { ...call, mode: 'offline' };
    case '5xx':
      return { ...call, mode: 'refuse', status: 503, bodyKind: 'html', body: 'down' };
    case '408':
      return { ...call, mode: 'refuse', status: 408, bodyKind: 'empty' };
    case '429':
      return { ...call, mode: 'refuse', status: 429, body: { message: 'slow down' } };
    case 'slow':
      return { ...call, mode: 'delay', delayMs: 50 + Math.floor(random() * 400) };
    case 'refusal':
      return { ...call, mode: 'refuse', ...refusals[route] };
    case 'page-before':
      return { ...call, mode: 'page' };
    case 'page-after-commit':
      return { ...call, mode: 'page', afterCommit: true };
  }
}

const products: Record<string, string> = {
  'TEA-100': 'prd-tea',
  'MLK-025': 'prd-milk',
  'BRD-001': 'prd-bread',
  'WTR-05': 'prd-water',
};
const codes = Object.keys(products);
const queueKey = 'vorn.pos.offline-queue';

describe('money through a faulted network', () => {
  const suite = workspaceSuite();
  const { script, text, press, count } = suite.page;
  const control = () => suite.backoffice.control;
  const driver = () => suite.program!.driver;

  const tally = new Map<string, number>();
  /** The run's last steps, printed when a check fails. */
  const trace: string[] = [];
  const note = (what: string) => {
    tally.set(what, (tally.get(what) ?? 0) + 1);
    trace.push(what);
    if (trace.length > 60) trace.shift();
  };
  /** The switches set for single calls; those a call did not take are cleared before the next. */
  let callFaults: string[] = [];
  let offlineFault: string | null = null;

  async function faultNextCall(
    route: string,
    random: () => number,
    firstSend: boolean,
  ): Promise<void> {
    for (const id of callFaults) await control().removeFault(id);
    callFaults = [];
    const exchange = pickExchange(random, firstSend, route);
    note(`${route} ${exchange}`);
    const spec = faultFor(exchange, route, random);
    if (spec) callFaults.push((await control().addFault(spec)).id);
  }

  /**
   * Clicks an enabled button and notes when it turns disabled (the workspace
   * is busy with the press), so the press's end can be told from the time before it.
   */
  async function pressWatched(testId: string): Promise<void> {
    await soon(
      () =>
        script<boolean>(
          `const button = document.querySelector('[data-testid="' + arguments[0] + '"]');
           if (!button || button.disabled) return false;
           window.__pressWent = false;
           // Went: the button turned disabled, or went away (the drawer's check does).
           new MutationObserver((changes, observer) => {
             if (button.disabled || !button.isConnected) { window.__pressWent = true; observer.disconnect(); }
           }).observe(document.body, { attributes: true, attributeFilter: ['disabled'], childList: true, subtree: true });
           button.click();
           return true;`,
          testId,
        ),
      `${testId} to press`,
    );
  }

  const went = () => script<boolean>('return window.__pressWent === true');
  const enabled = (testId: string) =>
    script<boolean>(
      "const b = document.querySelector('[data-testid=\"' + arguments[0] + '\"]'); return !!b && !b.disabled",
      testId,
    );

  /**
   * Scans a code as the scanner types it. Offline the kept shelf answers with
   * the product found instead of adding it, and the cashier taps it.
   */
  async function scan(code: string): Promise<void> {
    const lines = await count('pos-cart-line');
    await press('pos-search');
    await driver().switchTo().activeElement().sendKeys(code, Key.ENTER);
    const result = `[data-testid="pos-result"][data-product-id="${products[code]}"]`;
    const how = await soon(
      async () =>
        (await count('pos-cart-line')) === lines + 1
          ? 'added'
          : (await script<boolean>(`return !!document.querySelector('${result}')`))
            ? 'found'
            : false,
      `${code} in the cart`,
      15_000,
    );
    if (how === 'found') {
      note('scan found offline');
      await script(`document.querySelector('${result}').click()`);
      await soon(async () => (await count('pos-cart-line')) === lines + 1, `${code} tapped`);
    }
  }

  /** Every sale key the page has written to its offline queue since the run began. */
  const queuedKeysSeen = () => script<string[]>('return [...(window.__queuedKeys ?? [])]');

  it(
    `books ${salesToMake} sales, ${returnsToMake} returns and ${movementsToMake} movements once`,
    { timeout: Math.max(600_000, salesToMake * 3_000), retry: 0 },
    async () => {
      process.stdout.write(
        `faulted run seed=${seed}: FAULTED_RUN_SEED=${seed} FAULTED_RUN_SALES=${salesToMake} makes ` +
          'the same choices in the same order. On timing depend: which send takes a fault set ' +
          "for the cashier's press (the program's own queue and settling send between presses), " +
          'and so how many presses a step needs, and whether the till counts itself offline ' +
          'when a return is asked for.\n',
      );
      onTestFailed(() => {
        process.stdout.write(`faulted run seed=${seed}, its last steps: ${trace.join(' | ')}\n`);
      });
      const startedAt = Date.now();
      await suite.openShift('ru');
      const [shift] = (await control().state()).shifts.filter((each) => each.closedAt === null);
      // Every key the page writes to its queue, seen as it is written: a pass
      // may send a queued sale before a later read of the queue would find it.
      const watchQueue = () =>
        script(`
        window.__queuedKeys = new Set();
        const set = Storage.prototype.setItem;
        Storage.prototype.setItem = function (key, value) {
          if (this === localStorage && key === ${JSON.stringify(queueKey)}) {
            try { for (const entry of JSON.parse(value)) window.__queuedKeys.add(entry.id); } catch {}
          }
          return set.call(this, key, value);
        };`);
      await watchQueue();

      /** Receipt numbers the done screen showed for booked sales, with their totals. */
      const shownReceipts = new Map<number, number>();
      const queuedKeys = new Set<string>();
      let abandonedSales = 0;
      const returnsDone = new Map<string, number>(); // reason → receipt number of the sale
      let returnsAbandoned = 0;
      const movementsShown = new Set<string>();
      /** Movements the drawer was still checking when the cashier went on. */
      const movementsWaiting = new Set<string>();
      let movementsAbandoned = 0;
      /** The step in hand and what is known of it so far: settled from the stand-in after a restart. */
      let current: {
        kind: 'sale' | 'return' | 'movement';
        number: number;
        total?: number;
        reason?: string;
        saleReceipt?: number;
        /** Counted already: what is left of the step (the next screen) needs no settling. */
        counted?: boolean;
      } = { kind: 'sale', number: 0 };
      let restarts = 0;

      // ---- a sale ------------------------------------------------------------------------
      async function sale(number: number): Promise<void> {
        current = { kind: 'sale', number };
        const random = choicesAt(seed, places.goods, number);
        // Distinct codes: a code scanned again raises its line's quantity instead.
        const cart = [...codes].sort(() => random() - 0.5).slice(0, 1 + Math.floor(random() * 3));
        for (const code of cart) await scan(code);
        await press('pos-pay');
        await soon(async () => (await text('pos-payment')) !== null, 'pos-payment');
        const total = await text('pos-payment-total');
        current.total = Number((total ?? '').replace(/[^0-9,]/g, '').replace(',', '.'));
        // Some customers hand over more than the total and get change.
        if (chance(random, 0.35)) {
          await press('pos-cash-quick', Math.floor(random() * (await count('pos-cash-quick'))));
        }
        for (let presses = 0; ; presses += 1) {
          expect(presses, `sale ${number} still not through`).toBeLessThan(pressLimit);
          await faultNextCall(
            '/pos/sales',
            choicesAt(seed, places.press, number, presses),
            presses === 0,
          );
          await pressWatched('pos-confirm');
          const settled = await soon(
            async () => {
              if ((await text('pos-done')) !== null) return 'done';
              if (!(await went()) || !(await enabled('pos-confirm'))) return false;
              if ((await text('pos-payment-held')) !== null) return 'held';
              return (await text('pos-error-line')) !== null ? 'refused' : false;
            },
            `sale ${number} answered`,
            30_000,
          );
          note(`sale ${settled}`);
          if (settled === 'held') continue; // only the same sale can go again
          if (settled === 'refused') {
            // A clear refusal: the cashier gives the sale up.
            abandonedSales += 1;
            current.counted = true;
            await press('pos-payment-back');
            await press('pos-cart-clear');
            await soon(async () => (await count('pos-cart-line')) === 0, 'the cart emptied');
            return;
          }
          break;
        }
        const receipt = (await text('pos-done-receipt')) ?? '';
        const receiptNumber = Number(/№(\d+)/.exec(receipt)?.[1] ?? NaN);
        expect(receiptNumber, receipt).not.toBeNaN();
        if (receiptNumber === 0) {
          const fresh = (await queuedKeysSeen()).filter((key) => !queuedKeys.has(key));
          expect(fresh, 'one sale queued').toHaveLength(1);
          queuedKeys.add(fresh[0]);
          current.counted = true;
        } else {
          expect(shownReceipts.has(receiptNumber), `receipt ${receiptNumber} shown twice`).toBe(
            false,
          );
          shownReceipts.set(receiptNumber, current.total);
          current.counted = true;
        }
        await press('pos-next-sale');
        await soon(async () => (await text('pos-search')) !== null, 'pos-search');
      }

      // ---- a return ----------------------------------------------------------------------
      /** One line of a recent sale brought back; false when the till would not open returns. */
      async function refund(number: number): Promise<boolean> {
        current = { kind: 'return', number };
        const random = choicesAt(seed, places.returned, number);
        await press('pos-returns-open');
        const opened = await soon(
          async () =>
            (await text('pos-return-search')) !== null
              ? 'open'
              : (await text('pos-error-line')) !== null
                ? 'offline'
                : false,
          'the returns screen',
        );
        if (opened === 'offline') return false; // the till counts itself offline
        await soon(
          async () =>
            (await count('pos-return-sale')) > 0 || (await text('pos-return-not-found')) !== null,
          'the recent sales',
          15_000,
        );
        const reason = `Возврат ${number}`;
        current.reason = reason;
        let picked = false;
        for (let tries = 0; tries < 4 && !picked; tries += 1) {
          const listed = await count('pos-return-sale');
          if (listed === 0) break;
          await press('pos-return-sale', Math.floor(random() * Math.min(listed, 10)));
          // A press that showed no form (once in a few dozen runs; its cause is not
          // known yet) is pressed again, as the cashier would, and the run counts it.
          const formShown = await soon(
            async () => (await text('pos-return-picked')) !== null,
            'pos-return-picked',
            5_000,
          ).catch((error: unknown) => {
            if (sessionLost(error) || tries === 3) throw error;
            return false;
          });
          if (!formShown) {
            note('return sale pressed again: no form after the first press');
            continue;
          }
          const plus = await script<string[]>(
            `return [...document.querySelectorAll('[data-testid^="pos-return-plus-"]')]
               .filter((button) => !button.disabled).map((button) => button.dataset.testid)`,
          );
          if (plus.length === 0) {
            await press('pos-return-drop');
            continue;
          }
          await press(pick(random, plus));
          picked = true;
        }
        if (!picked) {
          note('return nothing to return');
          current.counted = true;
          await press('pos-return-back');
          await soon(async () => (await text('pos-search')) !== null, 'pos-search');
          return true;
        }
        await driver().findElement(By.css('[data-testid="pos-return-reason"]')).sendKeys(reason);
        const saleReceipt = Number(
          /№(\d+)/.exec(
            await script<string>(
              'return document.querySelector(\'[data-testid="pos-return-picked"] span\')?.textContent ?? ""',
            ),
          )?.[1],
        );
        current.saleReceipt = saleReceipt;
        for (let presses = 0; ; presses += 1) {
          expect(presses, `return ${number} still not through`).toBeLessThan(pressLimit);
          await faultNextCall(
            '/pos/returns',
            choicesAt(seed, places.press, number, presses),
            presses === 0,
          );
          await pressWatched('pos-return-submit');
          const settled = await soon(
            async () => {
              if ((await text('pos-return-done')) !== null) return 'done';
              if (!(await went()) || !(await enabled('pos-return-submit'))) return false;
              // A held return keeps its form locked, as sent.
              return (await enabled('pos-return-drop')) ? 'refused' : 'held';
            },
            `return ${number} answered`,
            30_000,
          );
          note(`return ${settled}`);
          if (settled === 'held') continue;
          if (settled === 'refused') {
            returnsAbandoned += 1;
            current.counted = true;
            await press('pos-return-back');
            await soon(async () => (await text('pos-search')) !== null, 'pos-search');
            return true;
          }
          break;
        }
        returnsDone.set(reason, saleReceipt);
        current.counted = true;
        await press('pos-return-again');
        await soon(async () => (await text('pos-search')) !== null, 'pos-search');
        return true;
      }

      // ---- a cash movement ---------------------------------------------------------------
      const checkStatus = () =>
        script<string | null>(
          'return document.querySelector(\'[data-testid="pos-cash-check-status"]\')?.dataset.check ?? null',
        );
      const amountText = () =>
        script<string>(
          'return document.querySelector(\'[data-testid="pos-cash-amount"]\')?.value ?? ""',
        );

      async function movement(number: number): Promise<void> {
        current = { kind: 'movement', number };
        const random = choicesAt(seed, places.drawer, number);
        await press('pos-cash-open');
        await soon(async () => (await text('pos-cash-panel')) !== null, 'pos-cash-panel');
        await soon(async () => (await checkStatus()) !== 'checking', 'the drawer read');
        // A movement left unknown earlier is looked up again as the sheet opens; it is
        // settled before a new one is made.
        const direction = chance(random, 0.5) ? 'in' : 'out';
        const amount =
          direction === 'in'
            ? 1000 + 500 * Math.floor(random() * 8)
            : 100 * (1 + Math.floor(random() * 5));
        const reason = `${direction === 'in' ? 'Размен' : 'Инкассация'} ${number}`;
        current.reason = reason;
        await press(`pos-cash-direction-${direction}`);
        await driver()
          .findElement(By.css('[data-testid="pos-cash-amount"]'))
          .sendKeys(String(amount));
        await driver().findElement(By.css('[data-testid="pos-cash-reason"]')).sendKeys(reason);
        let outcome: 'recorded' | 'abandoned' | 'waiting' | null = null;
        for (let presses = 0; outcome === null; presses += 1) {
          expect(presses, `movement ${number} still not settled`).toBeLessThan(pressLimit);
          const pressed = choicesAt(seed, places.press, number, presses);
          await faultNextCall('/pos/cash', pressed, presses === 0);
          // Now and then the reading of the movements fails as well.
          if (chance(pressed, 0.1)) {
            const failed = await control().addFault({
              method: 'GET',
              route: '/pos/shifts/*/report',
              mode: 'offline',
              times: 1,
            });
            callFaults.push(failed.id);
            note('/pos/shifts/*/report drop-before');
          }
          await pressWatched('pos-cash-submit');
          let state: string;
          for (let checks = 0; ; checks += 1) {
            expect(checks, `movement ${number} never read back`).toBeLessThan(pressLimit);
            state = await soon(
              async () => {
                if (!(await went())) return false;
                if ((await amountText()) === '') return 'recorded';
                const check = await checkStatus();
                if (check === 'checking') return false;
                if (check === 'unknown')
                  return (await enabled('pos-cash-check')) ? 'unknown' : false;
                if (!(await enabled('pos-cash-submit'))) return false;
                // Shown as not recorded: the same form may go again.
                if (check === 'notRecorded') return 'notRecorded';
                // A clear refusal, or the list could not be read before sending: nothing
                // went (an earlier movement may still show as waiting beside the line).
                if ((await text('pos-cash-error')) !== null) return 'refused';
                // Not in the shift yet, and the back office may still be recording it:
                // the till tells it by itself in a minute.
                return check === 'waiting' ? 'waiting' : 'refused';
              },
              `movement ${number} answered`,
              30_000,
            );
            if (state !== 'unknown') break;
            // While the outcome is unknown the same movement waits: the cashier checks again.
            note('movement unknown');
            await pressWatched('pos-cash-check');
          }
          note(`movement ${state}`);
          if (state === 'recorded') outcome = 'recorded';
          else if (state === 'refused') outcome = 'abandoned';
          else if (state === 'waiting') outcome = 'waiting';
        }
        // The cashier leaves a waiting movement to the till and goes on; it is counted
        // from the stand-in once the till has told it.
        if (outcome === 'recorded') movementsShown.add(reason);
        else if (outcome === 'waiting') movementsWaiting.add(reason);
        else movementsAbandoned += 1;
        current.counted = true;
        await driver().actions().sendKeys(Key.ESCAPE).perform();
        await soon(async () => (await text('pos-cash-panel')) === null, 'the drawer closed');
      }

      // ---- a dropped session -------------------------------------------------------------
      /** done and abandoned: the step is counted (before the drop, or now); again: it is made again. */
      type Settled = 'done' | 'abandoned' | 'again';
      /** The money steps the till's record held on disk when the program was started again. */
      let pendingAtRestart: { kind: string; id: string }[] = [];
      /** What the restarted till's sheet showed of them, once each had an answer. */
      let restartItems: { kind: string; outcome: string; text: string }[] = [];

      /**
       * Whether a step failed because the automation session is gone or the page
       * it drives has ended. The engine may end the session a moment after the
       * page's process, or keep it and answer every command with an error: the
       * page is asked again for a while, and the program's own processes looked at.
       */
      async function dropped(error: unknown): Promise<boolean> {
        if (sessionLost(error)) return true;
        const pageGone = () =>
          !suite.program!.running() || suite.program!.pageProcesses().length === 0;
        const deadline = Date.now() + 5_000;
        while (Date.now() < deadline) {
          if (pageGone()) return true;
          try {
            await script('return true');
            return false;
          } catch (again) {
            if (sessionLost(again)) return true;
          }
          await new Promise((r) => setTimeout(r, 250));
        }
        return pageGone();
      }

      function pendingOnDisk(dataDir: string): { kind: string; id: string }[] {
        const file = join(dataDir, 'pos-queue.json');
        if (!existsSync(file)) return [];
        const record = JSON.parse(readFileSync(file, 'utf8')) as { pending?: unknown };
        return (Array.isArray(record.pending) ? record.pending : []).map((entry) => {
          const { kind, id } = entry as { kind?: unknown; id?: unknown };
          return { kind: String(kind), id: String(id) };
        });
      }

      /**
       * Says that the session dropped and under what, starts the program again on
       * the same data (the faults set for the lost press and an offline period end
       * with it), and waits until the restarted till has settled what it had on its
       * way. A program that ended by itself fails the run.
       */
      async function startAgain(what: string, error: unknown): Promise<void> {
        const program = suite.program!;
        const said = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
        if (!program.running()) {
          throw new Error(
            `the program ended by itself while ${what} (${said}): a till does not close in the ` +
              `middle of a shift; ${program.state()}. Its output:\n${program.output()}`,
          );
        }
        restarts += 1;
        process.stdout.write(
          `faulted run seed=${seed}: the automation session dropped, or the page it drives ended, ` +
            `while ${what} (${said}); ` +
            `${program.state()}.\n`,
        );
        if (restarts > restartLimit) {
          throw new Error(`the automation session dropped ${restarts} times in one run`);
        }
        process.stdout.write(
          `faulted run seed=${seed}: starting the program again on the same data and carrying on; ` +
            "the money is judged from the stand-in's records as before.\n",
        );
        await control().clearFaults();
        callFaults = [];
        offlineFault = null;
        await suite.startAgain(() => (pendingAtRestart = pendingOnDisk(program.dataDir)));
        // Read once it has ended: the program logs its page's end a moment after the session goes.
        process.stdout.write(
          `faulted run seed=${seed}: the program's output until it was started again:\n${program.output()}`,
        );
        await watchQueue();
        restartItems = [];
        if (pendingAtRestart.length > 0) {
          restartItems = await until(
            async () => {
              if ((await text('pos-restart-panel')) === null) return false;
              const items = await script<{ kind: string; outcome: string; text: string }[]>(
                `return [...document.querySelectorAll('[data-testid="pos-restart-item"]')].map((item) =>
                   ({ kind: item.dataset.kind, outcome: item.dataset.outcome, text: item.textContent }))`,
              );
              return items.length > 0 && items.every((item) => item.outcome !== 'sending') && items;
            },
            "the restart's sheet with an answer for each item",
            // A movement is told a minute after the run that sent it ended, at the earliest.
            120_000,
          );
          await press('pos-restart-acknowledge');
          await soon(async () => (await text('pos-restart-panel')) === null, "the sheet's end");
        }
        await soon(async () => (await text('pos-search')) !== null, 'pos-search', 30_000);
        if ((await count('pos-cart-line')) > 0) await press('pos-cart-clear');
        process.stdout.write(
          `faulted run seed=${seed}: started again; the till had ${pendingAtRestart.length} money ` +
            `step(s) on its way, its sheet: ${JSON.stringify(restartItems)}\n`,
        );
      }

      /** The sale in hand after a restart: booked, queued, refused, or made again. */
      async function settleSale(): Promise<Settled> {
        if (current.counted) return 'done';
        const state = await control().state();
        const booked = state.sales.filter(
          (each) =>
            each.shiftId === shift.id &&
            !shownReceipts.has(each.receiptNumber) &&
            !queuedKeys.has(each.idempotencyKey),
        );
        expect(booked.length, 'sales booked that the run has not counted').toBeLessThanOrEqual(1);
        if (booked.length === 1) {
          const [sold] = booked;
          // Listed on the restart's sheet; else the till had finished it before the drop.
          const listed = restartItems.some(
            (item) =>
              item.kind === 'sale' &&
              item.outcome === 'booked' &&
              item.text.includes(`№${sold.receiptNumber}`),
          );
          note(listed ? 'sale booked, shown after the restart' : 'sale booked before the drop');
          shownReceipts.set(sold.receiptNumber, current.total ?? NaN);
          return 'done';
        }
        const queued = (
          await script<{ id: string }[]>(
            `return JSON.parse(localStorage.getItem(${JSON.stringify(queueKey)}) ?? "[]")`,
          )
        )
          .map((entry) => entry.id)
          .filter((key) => !queuedKeys.has(key));
        expect(queued.length, 'queued sales that the run has not counted').toBeLessThanOrEqual(1);
        if (queued.length === 1) {
          queuedKeys.add(queued[0]);
          return 'done';
        }
        // On its way when the session dropped, and neither booked nor queued: refused.
        if (pendingAtRestart.some((entry) => entry.kind === 'sale' && !queuedKeys.has(entry.id))) {
          abandonedSales += 1;
          return 'abandoned';
        }
        return 'again';
      }

      /** The return in hand after a restart: refunded, refused, or made again. */
      async function settleReturn(): Promise<Settled> {
        if (current.counted) return 'done';
        const reason = current.reason;
        if (reason === undefined) return 'again';
        const refunded = (await control().state()).returns.filter(
          (each) => each.shiftId === shift.id && each.reason === reason,
        );
        expect(refunded.length, `refunds of ${reason}`).toBeLessThanOrEqual(1);
        if (refunded.length === 1) {
          returnsDone.set(reason, current.saleReceipt ?? NaN);
          return 'done';
        }
        if (pendingAtRestart.some((entry) => entry.kind === 'return')) {
          returnsAbandoned += 1;
          return 'abandoned';
        }
        return 'again';
      }

      /** The movement in hand after a restart: recorded, or made again. */
      async function settleMovement(): Promise<Settled> {
        if (current.counted) return 'done';
        const reason = current.reason;
        if (reason === undefined) return 'again';
        const open = (await control().state()).shifts.find((each) => each.id === shift.id)!;
        const recorded = open.movements.filter((each) => each.reason === reason);
        expect(recorded.length, `movements of ${reason}`).toBeLessThanOrEqual(1);
        if (recorded.length === 1) {
          movementsShown.add(reason);
          return 'done';
        }
        return 'again';
      }

      /**
       * Runs a step; when the session drops under it, starts the program again and
       * settles the step, or makes it again. null: settled after a restart.
       */
      async function carried<T>(
        what: string,
        run: () => Promise<T>,
        settle: () => Promise<Settled>,
      ): Promise<T | null> {
        for (;;) {
          try {
            return await run();
          } catch (error) {
            if (!(await dropped(error))) {
              await suite.program?.screenshot('faulted-run-failure.png').catch(() => undefined);
              throw error;
            }
            await startAgain(what, error);
            const settled = await settle();
            note(`restart ${current.kind} ${settled}`);
            if (settled !== 'again') return null;
          }
        }
      }
      const again = async (): Promise<Settled> => 'again';

      // ---- the run -----------------------------------------------------------------------
      const left = { sale: salesToMake, return: returnsToMake, movement: movementsToMake };
      let offlineFor = 0;
      let made = 0;
      while (left.sale + left.return + left.movement > 0) {
        made += 1;
        trace.push(`#${made}`);
        if (progressEvery && made % progressEvery === 0) {
          process.stdout.write(
            `faulted run seed=${seed}: step ${made}, left ${left.sale} sales, ${left.return} returns, ` +
              `${left.movement} movements; ${Math.round((Date.now() - startedAt) / 1000)} s\n`,
          );
        }
        const random = choicesAt(seed, places.step, made);
        // The network goes away now and then for a few sales.
        if (offlineFault === null && left.sale > 0 && chance(random, 0.03)) {
          offlineFault = (await control().addFault({ mode: 'offline', route: '/pos/**' })).id;
          offlineFor = 2 + Math.floor(random() * 5);
          note('offline period');
        }
        let kind: keyof typeof left;
        if (offlineFault !== null) kind = 'sale';
        else {
          const roll = random() * (left.sale + left.return + left.movement);
          kind = roll < left.sale ? 'sale' : roll < left.sale + left.return ? 'return' : 'movement';
        }
        const makeSale = () => carried(`making sale ${made}`, () => sale(made), settleSale);
        if (kind === 'sale') {
          await makeSale();
          left.sale -= 1;
        } else if (kind === 'return') {
          if ((await carried(`making return ${made}`, () => refund(made), settleReturn)) !== false)
            left.return -= 1;
          else {
            // The till counts itself offline and opens no returns: the cashier sells
            // on (a booked sale brings it back online); with nothing left to sell the
            // return is not made.
            note('return while offline');
            if (left.sale > 0) {
              await makeSale();
              left.sale -= 1;
            } else left.return -= 1;
          }
        } else {
          await carried(`making cash movement ${made}`, () => movement(made), settleMovement);
          left.movement -= 1;
        }
        if (offlineFault !== null && (--offlineFor <= 0 || left.sale === 0)) {
          await control().removeFault(offlineFault);
          offlineFault = null;
        }
      }

      // ---- the faults lift, the queue drains ----------------------------------------------
      await control().clearFaults();
      callFaults = [];
      const waiting = () =>
        script<number>(
          `return JSON.parse(localStorage.getItem(${JSON.stringify(queueKey)}) ?? "[]")
             .filter((entry) => !entry.refusal).length`,
        );
      const stillQueued = (await carried(
        'waiting for the offline queue to drain',
        async () => {
          await soon(async () => (await waiting()) === 0, 'the offline queue drained', 90_000);
          return script<{ id: string; refusal?: unknown }[]>(
            `return JSON.parse(localStorage.getItem(${JSON.stringify(queueKey)}) ?? "[]")`,
          );
        },
        again,
      ))!;
      const refusedKeys = new Set(stillQueued.map((entry) => entry.id));
      // The movements left waiting are told once the back office can no longer be recording them.
      await carried(
        'waiting for the movements still being checked',
        () =>
          soon(
            async () => pendingOnDisk(suite.program!.dataDir).every((e) => e.kind !== 'movement'),
            'the waiting movements told',
            120_000,
          ),
        again,
      );

      // ---- counted from the stand-in's own records ----------------------------------------
      const state = await control().state();
      const open = state.shifts.find((each) => each.id === shift.id)!;
      const sales = state.sales.filter((each) => each.shiftId === shift.id);
      const bookings = new Map<string, number>();
      for (const each of sales)
        bookings.set(each.idempotencyKey, (bookings.get(each.idempotencyKey) ?? 0) + 1);
      const duplicated = [...bookings].filter(([, times]) => times > 1).map(([key]) => key);
      const unseen = sales
        .filter(
          (each) => !queuedKeys.has(each.idempotencyKey) && !shownReceipts.has(each.receiptNumber),
        )
        .map((each) => `${each.receiptNumber} ${each.idempotencyKey}`);
      const shownMissing = [...shownReceipts.keys()].filter(
        (number) => !sales.some((each) => each.receiptNumber === number),
      );
      const queuedLost = [...queuedKeys].filter(
        (key) => !bookings.has(key) && !refusedKeys.has(key),
      );
      const wrongTotals = sales
        .filter(
          (each) =>
            shownReceipts.has(each.receiptNumber) &&
            Math.abs(shownReceipts.get(each.receiptNumber)! - each.total) > 0.005,
        )
        .map((each) => each.receiptNumber);

      const refunds = state.returns.filter((each) => each.shiftId === shift.id);
      const refundReasons = refunds.map((each) => each.reason ?? '');
      const overRefunded: string[] = [];
      for (const sold of state.sales) {
        for (const line of sold.lines) {
          const back = state.returns
            .filter((each) => each.saleId === sold.id)
            .flatMap((each) => each.items)
            .filter((item) => item.productId === line.productId)
            .reduce((sum, item) => sum + item.quantity, 0);
          if (back > line.quantity || line.returned > line.quantity)
            overRefunded.push(
              `${sold.receiptNumber} ${line.productId}: ${back} of ${line.quantity}`,
            );
        }
      }
      const refundedSales = new Map(
        refunds.map((each) => [
          each.reason ?? '',
          state.sales.find((s) => s.id === each.saleId)?.receiptNumber,
        ]),
      );

      const movementReasons = open.movements.map((each) => each.reason ?? '');
      const waitedRecorded = [...movementsWaiting].filter((reason) =>
        movementReasons.includes(reason),
      );
      const cashIn = sum(
        open.movements.filter((each) => each.direction === 'in').map((each) => each.amount),
      );
      const cashOut = sum(
        open.movements.filter((each) => each.direction === 'out').map((each) => each.amount),
      );
      const cashSales = sum(
        sales
          .flatMap((each) => each.payments)
          .filter((p) => p.kind === 'cash')
          .map((p) => p.amount),
      );
      const cashRefunds = sum(
        refunds
          .flatMap((each) => each.payments)
          .filter((p) => p.kind === 'cash')
          .map((p) => p.amount),
      );

      // What the till's drawer shows at the end.
      const drawerShows = await carried(
        "reading the drawer's expected cash",
        async () => {
          await press('pos-cash-open');
          await soon(
            async () => (await text('pos-cash-expected')) === formatMoney(open.expectedCash),
            "the drawer's expected cash",
            15_000,
          ).catch(() => undefined);
          return text('pos-cash-expected');
        },
        again,
      );

      const counts = [...tally]
        .sort()
        .map(([what, times]) => `${what}=${times}`)
        .join(' ');
      process.stdout.write(`faulted run seed=${seed}: ${counts}\n`);
      process.stdout.write(
        `sales: shown booked=${shownReceipts.size} queued=${queuedKeys.size} abandoned=${abandonedSales} ` +
          `booked=${sales.length} refused for good=${refusedKeys.size}; ` +
          `returns: done=${returnsDone.size} abandoned=${returnsAbandoned} refunded=${refunds.length}; ` +
          `movements: shown=${movementsShown.size} waited=${movementsWaiting.size} (recorded ${waitedRecorded.length}) ` +
          `abandoned=${movementsAbandoned} recorded=${open.movements.length}; ` +
          `expected cash=${open.expectedCash}; restarts after a dropped session=${restarts}; ` +
          `${Math.round((Date.now() - startedAt) / 1000)} s\n`,
      );

      expect({ duplicated, unseen, shownMissing, queuedLost, wrongTotals }).toEqual({
        duplicated: [],
        unseen: [],
        shownMissing: [],
        queuedLost: [],
        wrongTotals: [],
      });
      expect(shownReceipts.size + queuedKeys.size + abandonedSales).toBe(salesToMake);
      expect(overRefunded).toEqual([]);
      expect(refundReasons.slice().sort()).toEqual([...returnsDone.keys()].sort());
      expect(Object.fromEntries(refundedSales)).toEqual(Object.fromEntries(returnsDone));
      // Each movement at most once: those shown recorded, and those the till told by itself.
      expect(movementReasons.slice().sort()).toEqual([...movementsShown, ...waitedRecorded].sort());
      expect(open.expectedCash).toBeCloseTo(
        open.openingCash + cashSales - cashRefunds + cashIn - cashOut,
        2,
      );
      expect(drawerShows).toBe(formatMoney(open.expectedCash));
    },
  );
});

function sum(values: number[]): number {
  return values.reduce((total, value) => total + value, 0);
}
