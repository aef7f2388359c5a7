// A drawer movement whose answer was lost, in the real program against the
// stand-in back office. The movement carries no key, so the till tells its
// fate only from the shift's movements: while the back office may still be
// recording it the sheet waits, and reads them again by itself a minute after
// the failed send. The same movement is never sent twice meanwhile, and each
// case ends with the stand-in holding it exactly once.
//
// The program's HTTP client gives up after 3 s here instead of 30 s, so a held
// call fails soon; the till's own minute is never shortened, and each case
// takes a little over it.
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { posCopyFor } from '../../interface/i18n';
import { formatMoney } from '../../interface/shell/format';
import { until } from './harness';
import { workspaceSuite } from './workspaceHarness';

/** The till's wait after a failed send before a read may say "not recorded". */
const settleMs = 60_000;
/** Room on top of the till's minute for the program and the checks on a busy machine. */
const slackMs = 30_000;

type Check = 'checking' | 'waiting' | 'unknown' | 'recorded' | 'notRecorded';

describe('a drawer movement whose answer was lost', () => {
  const suite = workspaceSuite();
  const { script, text, shown, press } = suite.page;
  const copy = posCopyFor('ru');
  const control = () => suite.backoffice.control;
  const withdrawal = { direction: 'out', amount: 500, reason: 'Инкассация' } as const;

  /**
   * Opens a shift (the client's short deadline given), sells a tea for cash so
   * that the drawer holds more than is taken out, and opens the drawer's sheet;
   * gives the cash the stand-in expects in the drawer then.
   */
  async function openDrawer(): Promise<number> {
    await suite.openAndSell('ru', { POS_TEST_HTTP_IDLE_MS: '3000' });
    await press('pos-cash-open');
    await shown('pos-cash-panel');
    return (await standInShift()).expectedCash;
  }

  /** What a field of the sheet holds. */
  const valueOf = (testId: string) =>
    script<string>(
      'return document.querySelector(`[data-testid="${arguments[0]}"]`).value',
      testId,
    );

  /** Replaces what a field of the sheet holds with `typed`, key by key as the cashier does. */
  async function typeInto(testId: string, typed: string): Promise<void> {
    const field = await suite.program!.driver.findElement(By.css(`[data-testid="${testId}"]`));
    const held = (await valueOf(testId)).length;
    await field.sendKeys(Key.END, ...Array<string>(held).fill(Key.BACK_SPACE), typed);
    await until(async () => (await valueOf(testId)) === typed, `${testId} holding ${typed}`);
  }

  /** Fills the form with a movement; "Записать" is left to the caller. */
  async function fill(movement: { direction: 'in' | 'out'; amount: number; reason: string }) {
    await press(`pos-cash-direction-${movement.direction}`);
    await typeInto('pos-cash-amount', String(movement.amount));
    await typeInto('pos-cash-reason', movement.reason);
  }

  /** What the sheet tells of the movement whose answer was lost; null while it tells nothing. */
  const check = () =>
    script<Check | null>(
      'return document.querySelector(\'[data-testid="pos-cash-check-status"]\')?.dataset.check ?? null',
    );

  /**
   * Waits until the sheet tells `wanted`; another outcome (recorded, not
   * recorded, unknown) fails at once, with the sheet's text.
   */
  async function checkBecomes(wanted: Check, ms: number): Promise<void> {
    const deadline = Date.now() + ms;
    for (;;) {
      const told = await check();
      if (told === wanted) return;
      const outcome = told === 'recorded' || told === 'notRecorded' || told === 'unknown';
      if (outcome || Date.now() > deadline) {
        throw new Error(
          `the sheet tells ${told ?? 'nothing'}, not ${wanted}: ${await text('pos-cash-panel')}`,
        );
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }

  /** How many times the till sent a movement to the back office. */
  const movementsSent = async () =>
    (await control().requests()).filter(
      ({ method, path }) => method === 'POST' && path.endsWith('/pos/cash'),
    ).length;

  /** The open shift as the stand-in holds it. */
  async function standInShift() {
    const open = (await control().state()).shifts.find((shift) => shift.closedAt === null);
    expect(open).toBeDefined();
    return open!;
  }

  /** The stand-in's movements like the withdrawal. */
  const withdrawals = async () =>
    (await standInShift()).movements.filter(
      (movement) =>
        movement.direction === withdrawal.direction &&
        movement.amount === withdrawal.amount &&
        movement.reason === withdrawal.reason,
    );

  it(
    'waits while the back office may still record it, refuses to send it twice, then tells it recorded',
    async () => {
      const before = await openDrawer();
      // The back office keeps the call past the client's deadline, then records it all the same.
      const hold = await control().addFault({
        mode: 'hold',
        method: 'POST',
        route: '/pos/cash',
        times: 1,
        evenIfCallerGone: true,
      });
      await fill(withdrawal);
      await press('pos-cash-submit');
      await until(async () => (await control().held()).length === 1, 'the movement held', 15_000);
      // The client gives up after its 3 s; the shift's movements do not show it yet.
      await checkBecomes('waiting', 20_000);
      expect(await control().held()).toHaveLength(1);
      await suite.program!.screenshot('cash-waiting-ru.png');

      await control().release(hold.id);
      await until(async () => (await withdrawals()).length === 1, 'the stand-in recording it');
      // The same movement again is not sent while the first may be on its way.
      await press('pos-cash-submit');
      await until(
        async () => (await text('pos-cash-error')) === copy.cash.earlierWaits,
        'the earlier movement said to be waiting',
      );
      expect(await movementsSent()).toBe(1);

      // A different movement is recorded meanwhile.
      const change = { direction: 'in', amount: 200, reason: 'Размен' } as const;
      await fill(change);
      await press('pos-cash-submit');
      await until(
        async () =>
          (await standInShift()).movements.some(
            (movement) => movement.direction === 'in' && movement.amount === change.amount,
          ),
        'the change put in',
        15_000,
      );
      expect(await movementsSent()).toBe(2);

      // A minute after the failed send the till reads the movements again by itself.
      await checkBecomes('recorded', settleMs + slackMs);
      expect(await withdrawals()).toHaveLength(1);
      expect(await movementsSent()).toBe(2);
      const expected = before + change.amount - withdrawal.amount;
      expect((await standInShift()).expectedCash).toBe(expected);
      await until(
        async () => (await text('pos-cash-expected')) === formatMoney(expected),
        "the stand-in's expected cash in the sheet",
      );
    },
    (settleMs + slackMs) * 2,
  );

  it(
    'tells a movement the back office never got as not recorded only after the minute, then records it once',
    async () => {
      const before = await openDrawer();
      // The connection drops before the call reaches the back office.
      await control().addFault({ mode: 'offline', method: 'POST', route: '/pos/cash', times: 1 });
      await fill(withdrawal);
      const pressedAt = Date.now();
      await press('pos-cash-submit');
      await checkBecomes('waiting', 20_000);
      await checkBecomes('notRecorded', settleMs + slackMs);
      // Told by a read taken once the back office could no longer be working on it.
      expect(Date.now() - pressedAt).toBeGreaterThanOrEqual(settleMs);
      expect(await withdrawals()).toEqual([]);
      // The form keeps the movement for the cashier to send again.
      expect([await valueOf('pos-cash-amount'), await valueOf('pos-cash-reason')]).toEqual([
        String(withdrawal.amount),
        withdrawal.reason,
      ]);
      await suite.program!.screenshot('cash-not-recorded-ru.png');

      await press('pos-cash-submit');
      await until(async () => (await withdrawals()).length === 1, 'the movement recorded', 15_000);
      expect(await movementsSent()).toBe(2);
      const expected = before - withdrawal.amount;
      expect((await standInShift()).expectedCash).toBe(expected);
      await until(
        async () => (await text('pos-cash-expected')) === formatMoney(expected),
        "the stand-in's expected cash in the sheet",
      );
    },
    (settleMs + slackMs) * 2,
  );
});
