// Reliability of booking: many sales confirmed and queued through the
// workspace's own payment and queue operations against the stand-in back
// office, each exchange meeting a random fault, the web view going offline
// and online between. A seed repeats a run: each send's fault is drawn for
// that send (the sale's n-th confirmation, the queued sale's n-th try), and
// sends go to the back office one at a time, so the fault set for a send is
// the one it meets, whichever of the payment flow and the queue sends first. At the end, once the queue holds only sales refused
// for good, the back office must hold every other sale the cashier saw
// confirmed or queued exactly once, a refused one at most once (its booking
// may have been made before an answer was lost), and none the cashier did
// not see.
import { act, renderHook, waitFor } from '@testing-library/react';
import { expect, it } from 'vitest';
import type { FaultSpec } from '../../../testing/backoffice/control';
import { createPosApi } from '../../api/posApi';
import { choicesAt, seedFrom } from '../../../testing/backoffice/seeded';
import {
  signedInTransport,
  standInForFile,
} from '../../../testing/backoffice/standInSession.fixture';
import type { PosSaleRequest, Shift } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { useOfflineQueue } from './offlineQueue';
import { readOfflineQueue, waitingSales } from '../money';
import { MoneyJournal } from '../money';
import { usePaymentFlow, type SaleOutcome } from '../payment';
import { useTestFlowState } from '../testing/flowState.fixture';
import { memoryJournalStore } from '../testing/journal.fixture';
import { initialWorkspaceState, type CartLine } from '../workspaceState';

const salesToMake = Number(process.env.RELIABILITY_SALES ?? 1_000);
const copy = posCopyFor('ru');

// The default test run makes the same run each time; scripts/soak gives seeds from the clock.
const seed = seedFrom('RELIABILITY_SEED', 11);

const lines: CartLine[] = [
  {
    productId: 'prd-bread',
    title: 'Хлеб',
    sku: 'BRD-001',
    price: 250,
    quantity: 1,
    imageUrl: null,
  },
  {
    productId: 'prd-milk',
    title: 'Молоко',
    sku: 'MLK-025',
    price: 520,
    quantity: 1,
    imageUrl: null,
  },
  { productId: 'prd-tea', title: 'Чай', sku: 'TEA-100', price: 1890, quantity: 1, imageUrl: null },
];

type Exchange =
  | 'success'
  | 'offline'
  | 'drop-after-commit'
  | '5xx'
  | 'slow'
  | 'throttled'
  | 'refusal'
  | 'portal'
  | 'portal-after-commit';

/** What one exchange meets: the fault switch set for it, none for a plain success. */
function faultFor(exchange: Exchange, random: () => number): FaultSpec | null {
  const route = '/pos/sales';
  switch (exchange) {
    case 'success':
      return null;
    case 'offline':
      return { mode: 'offline', route, times: 1 };
    case 'drop-after-commit':
      return { mode: 'drop-after-commit', route, times: 1 };
    case '5xx':
      return { mode: 'refuse', route, times: 1, status: 503, bodyKind: 'html', body: 'down' };
    case 'slow':
      return { mode: 'delay', route, times: 1, delayMs: 5 + Math.floor(random() * 20) };
    case 'portal':
      return { mode: 'page', route, times: 1 };
    case 'portal-after-commit':
      return { mode: 'page', route, times: 1, afterCommit: true };
    case 'throttled':
      return { mode: 'refuse', route, times: 1, status: 429, body: { message: 'slow down' } };
    case 'refusal':
      return {
        mode: 'refuse',
        route,
        times: 1,
        status: 409,
        body: { code: 'payments_mismatch', message: 'payments do not match' },
      };
  }
}

const exchanges: [Exchange, number][] = [
  ['success', 0.34],
  ['portal', 0.03],
  ['portal-after-commit', 0.03],
  ['offline', 0.15],
  ['drop-after-commit', 0.12],
  ['5xx', 0.1],
  ['slow', 0.13],
  ['throttled', 0.05],
  ['refusal', 0.05],
];

function pickExchange(random: () => number): Exchange {
  let roll = random();
  for (const [exchange, share] of exchanges) {
    if (roll < share) return exchange;
    roll -= share;
  }
  return 'success';
}

const standIn = standInForFile();

async function signedIn() {
  return createPosApi(await signedInTransport(standIn.backoffice));
}

/**
 * The workspace's state with the payment flow and the queue over it, as the
 * controller composes them; every exchange of a sale meets `nextExchange`.
 */
function mountTill(
  api: ReturnType<typeof createPosApi>,
  shift: Shift,
  tally: Map<Exchange, number>,
) {
  const link = { down: false };
  /** The sale being made, and how many times its confirmation has been sent. */
  const making = { sale: 0, sends: 0 };
  /** Queued sales in the order the queue first sent them, with their tries. */
  const queuedOrder = new Map<string, { place: number; tries: number }>();
  // One send at a time: the fault a send sets is taken by that send.
  let sending: Promise<unknown> = Promise.resolve();
  const faultedSend =
    (choose: (body: PosSaleRequest) => () => number) => (body: PosSaleRequest) => {
      const sent = sending.then(async () => {
        // Offline, the send takes no try of its own: the web view has no connection.
        const choices = link.down ? null : choose(body);
        const exchange = choices ? pickExchange(choices) : 'offline';
        tally.set(exchange, (tally.get(exchange) ?? 0) + 1);
        const fault = faultFor(exchange, choices ?? Math.random);
        const set = fault ? await standIn.backoffice.control.addFault(fault) : null;
        try {
          return await api.createPosSale(body);
        } finally {
          // A switch the send did not reach (refused before it went) is not left for the next.
          if (set) await standIn.backoffice.control.removeFault(set.id).catch(() => {});
        }
      });
      sending = sent.catch(() => {});
      return sent;
    };
  const confirmSends = {
    ...api,
    createPosSale: faultedSend(() => {
      making.sends += 1;
      return choicesAt(seed, 2, making.sale, making.sends);
    }),
  };
  const queueSends = {
    ...api,
    createPosSale: faultedSend((body) => {
      const known = queuedOrder.get(body.idempotencyKey) ?? { place: queuedOrder.size, tries: 0 };
      known.tries += 1;
      queuedOrder.set(body.idempotencyKey, known);
      return choicesAt(seed, 3, known.place, known.tries);
    }),
  };
  // Keys carry the time in milliseconds: a cashier never confirms twice in one.
  let clock = Date.now();
  const now = () => (clock = Math.max(clock + 1, Date.now()));
  const journal = new MoneyJournal(() => Promise.resolve(memoryJournalStore()));

  const view = renderHook(() => {
    const { state, latest, update, runStep } = useTestFlowState(() => ({
      ...initialWorkspaceState('sale'),
      shift,
      hasShift: true,
      queue: readOfflineQueue(localStorage),
    }));
    const payment = usePaymentFlow({
      environment: { api: confirmSends, storage: localStorage },
      copy,
      state,
      latest,
      update,
      goTo: () => {},
      runStep,
      now,
      journal,
    });
    const flushOfflineQueue = useOfflineQueue({
      environment: { api: queueSends, storage: localStorage },
      copy,
      queue: state.queue,
      update,
    });
    return { state, update, payment, flushOfflineQueue };
  });
  return { view, link, making };
}

it(
  `books ${salesToMake} sales made through random faults exactly once`,
  { timeout: Math.max(120_000, salesToMake * 200) },
  async () => {
    process.stdout.write(`reliability seed=${seed} (RELIABILITY_SEED=${seed} repeats this run)\n`);
    const api = await signedIn();
    const shift = await api.openShift({ warehouseId: 'wh-hall', openingCash: 0 });
    const tally = new Map<Exchange, number>();
    const { view, link, making } = mountTill(api, shift, tally);
    const till = () => view.result.current;

    const confirmed = new Set<string>();
    const queued = new Set<string>();
    let abandoned = 0;

    for (let made = 0; made < salesToMake; made += 1) {
      Object.assign(making, { sale: made, sends: 0 });
      const random = choicesAt(seed, 1, made);
      const chance = (share: number) => random() < share;
      // The web view loses and finds its connection now and then.
      if (!link.down && chance(0.03)) {
        link.down = true;
        act(() => {
          window.dispatchEvent(new Event('offline'));
        });
      } else if (link.down && chance(0.25)) {
        link.down = false;
        await act(async () => {
          window.dispatchEvent(new Event('online'));
        });
      }

      const cart = lines.slice(0, 1 + Math.floor(random() * lines.length));
      const total = cart.reduce((sum, line) => sum + line.price * line.quantity, 0);
      await act(async () =>
        till().update({
          cart,
          payments: { cash: total, card: 0, mobile: 0 },
          activeKind: 'cash',
          tendered: String(total),
        }),
      );

      // The cashier presses confirm until the sale is booked or queued, or gives up on it
      // once it is clearly refused; a held sale can't be given up, only sent again.
      let outcome: SaleOutcome = { kind: 'skipped' };
      for (let press = 0; press < 50; press += 1) {
        outcome = await act(async () => till().payment.confirmSale());
        if (outcome.kind === 'refused' && press >= 2) break;
        if (outcome.kind !== 'refused' && outcome.kind !== 'skipped' && outcome.kind !== 'held')
          break;
      }
      if (outcome.kind === 'booked') confirmed.add(outcome.key);
      else if (outcome.kind === 'queued') queued.add(outcome.key);
      else {
        expect(outcome.kind).toBe('refused');
        abandoned += 1;
        await act(async () => till().update({ cart: [] }));
      }
    }

    // The connection comes back for good: the queue drains.
    link.down = false;
    await waitFor(
      async () => {
        await act(async () => {
          window.dispatchEvent(new Event('online'));
          await till().flushOfflineQueue();
        });
        expect(waitingSales(readOfflineQueue(localStorage))).toEqual([]);
        expect(till().state.queue).toEqual(readOfflineQueue(localStorage));
      },
      { timeout: 30_000, interval: 50 },
    );

    const booked = (await standIn.backoffice.control.state()).sales.filter(
      (sale) => sale.shiftId === shift.id,
    );
    const bookings = new Map<string, number>();
    for (const sale of booked) {
      bookings.set(sale.idempotencyKey, (bookings.get(sale.idempotencyKey) ?? 0) + 1);
    }
    const seen = new Set([...confirmed, ...queued]);
    // Kept for the cashier, each with the back office's refusal.
    const refused = readOfflineQueue(localStorage);
    expect(refused.every((entry) => entry.refusal?.code === 'payments_mismatch')).toBe(true);
    const refusedKeys = new Set(refused.map((entry) => entry.id));
    const duplicated = [...bookings.values()].filter((count) => count > 1).length;
    const lost = [...seen].filter((key) => !bookings.has(key) && !refusedKeys.has(key)).length;
    const refusedUnbooked = [...refusedKeys].filter((key) => !bookings.has(key)).length;
    const unseen = [...bookings.keys()].filter((key) => !seen.has(key));
    const exchangeCounts = [...tally].map(([exchange, count]) => `${exchange}=${count}`).join(' ');

    view.unmount();
    process.stdout.write(`exchanges: ${exchangeCounts} abandoned=${abandoned}\n`);
    process.stdout.write(
      `confirmed=${confirmed.size} queued=${queued.size} booked=${booked.length} refused=${refused.length} duplicated=${duplicated} lost=${lost}\n`,
    );
    expect({ duplicated, lost, unseen }).toEqual({ duplicated: 0, lost: 0, unseen: [] });
    expect(refused.every((entry) => queued.has(entry.id))).toBe(true);
    expect(booked.length).toBe(seen.size - refusedUnbooked);
    expect(confirmed.size + queued.size + abandoned).toBe(salesToMake);
  },
);
