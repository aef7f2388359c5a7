import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, parseResponseBody } from '../../api/errors';
import type { NegativeStockItem, PosSaleRequest } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import {
  QueueSender,
  queueRetryMs,
  readNegativeStock,
  saleRefusalOf,
  sendQueuedSales,
  useOfflineQueue,
} from './offlineQueue';
import { queueCopyKeeper, restoreQueueCopy, type QueueCopyStore } from '../money';
import {
  enqueueOfflineSale,
  markQueuedSaleFailed,
  readOfflineQueue,
  type QueuedSale,
} from '../money';
import { useTestFlowState } from '../testing/flowState.fixture';
import { initialWorkspaceState } from '../workspaceState';

const copy = posCopyFor('ru');

function sale(id: string): QueuedSale {
  return {
    id,
    body: {
      items: [{ productId: 'p1', quantity: 1 }],
      payments: [{ kind: 'cash', amount: 500 }],
      cashTendered: 500,
      idempotencyKey: id,
    },
    total: 500,
    createdAt: '2024-05-01T10:00:00.000Z',
    attempts: 1,
    lastError: null,
  };
}

const refusal = () => new ApiError(409, { code: 'shift_closed', message: 'shift is closed' });
const unauthorized = () => new ApiError(401, { message: 'Unauthorized' });
const now = '2024-05-02T08:00:00.000Z';
const earlier = '2024-05-01T10:00:05.000Z';
const dropped = () => new TypeError('connection reset');
/** The receipt call for a key the back office holds no sale under. */
const noReceipt = async () => {
  throw new ApiError(404, { code: 'sale_not_found', message: 'Чек не найден' });
};

/** Queues the sales with these ids; those in `unclear` had a send with an unclear outcome `earlier`. */
function queueOf(...ids: string[]) {
  for (const id of ids) enqueueOfflineSale(localStorage, sale(id));
}

function queueWithUnclear(ids: string[], unclear: readonly string[]) {
  for (const id of ids) {
    enqueueOfflineSale(localStorage, {
      ...sale(id),
      ...(unclear.includes(id) ? { unclearAt: earlier } : {}),
    });
  }
}

/**
 * A pass over the stored queue whose sends answer by key: a failure to
 * throw, or an answer; the back office holds a receipt under the keys of
 * `booked`.
 */
function pass(outcomes: Partial<Record<string, () => unknown>>, booked: readonly string[] = []) {
  const sent: string[] = [];
  const seen = {
    queues: [] as number[],
    online: [] as boolean[],
    negative: [] as NegativeStockItem[][],
  };
  const api = {
    createPosSale: vi.fn(async (body: PosSaleRequest) => {
      sent.push(body.idempotencyKey);
      const outcome = outcomes[body.idempotencyKey]?.();
      if (outcome instanceof Error) throw outcome;
      return outcome ?? { sale: { id: body.idempotencyKey }, change: 0 };
    }),
    fetchSaleReceipt: vi.fn(async (key: string) =>
      booked.includes(key) ? { receiptNumber: 41, total: 500 } : noReceipt(),
    ),
  };
  const run = () =>
    sendQueuedSales({
      api,
      storage: localStorage,
      copy,
      onQueue: (queue) => seen.queues.push(queue.length),
      onOnline: (online) => seen.online.push(online),
      onNegativeStock: (items) => seen.negative.push(items),
    });
  return { run, sent, seen };
}

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('a pass over the queue', () => {
  it.each([
    {
      name: 'the second refused: first and third booked, the second kept with its refusal',
      outcomes: { b: refusal },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [
        {
          id: 'b',
          attempts: 2,
          lastError: 'Смена уже закрыта',
          refusal: { status: 409, code: 'shift_closed', message: 'shift is closed', at: now },
        },
      ],
      online: [true, true],
    },
    {
      name: 'the connection dropped at the second: the pass ends, the second noted as unclear, the rest untouched',
      outcomes: { b: dropped },
      end: 'offline',
      sent: ['a', 'b'],
      left: [
        { id: 'b', attempts: 1, lastError: null, unclearAt: now },
        { id: 'c', attempts: 1, lastError: null },
      ],
      online: [true, false],
    },
    {
      name: 'a refusal without a known code keeps the back office message, noted as unclear',
      outcomes: { a: () => new ApiError(500, { message: 'db down' }) },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [{ id: 'a', attempts: 2, lastError: 'db down', unclearAt: now }],
      online: [true, true],
    },
    {
      name: 'an ended session: the sale waits, noted as unclear, its earlier unclear time kept',
      unclear: ['b'],
      outcomes: { a: unauthorized, b: unauthorized },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [
        { id: 'a', attempts: 2, lastError: 'Unauthorized', unclearAt: now },
        { id: 'b', attempts: 2, lastError: 'Unauthorized', unclearAt: earlier },
      ],
      online: [true],
    },
    {
      name: 'refused after an unclear send, with a receipt under its key: it leaves as booked',
      unclear: ['b'],
      booked: ['b'],
      outcomes: { b: refusal },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [],
      online: [true, true, true],
    },
    {
      name: 'refused after an unclear send, with no receipt under its key: refused, its unclear time kept',
      unclear: ['b'],
      outcomes: { b: refusal },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [
        {
          id: 'b',
          attempts: 2,
          lastError: 'Смена уже закрыта',
          unclearAt: earlier,
          refusal: { status: 409, code: 'shift_closed', message: 'shift is closed', at: now },
        },
      ],
      online: [true, true],
    },
  ])('$name', async ({ outcomes, end, sent, left, online, unclear = [], booked = [] }) => {
    vi.useFakeTimers({ now: Date.parse(now), toFake: ['Date'] });
    queueWithUnclear(['a', 'b', 'c'], unclear);
    const first = pass(outcomes, booked);
    expect(await first.run()).toBe(end);
    expect(first.sent).toEqual(sent);
    expect(readOfflineQueue(localStorage)).toEqual(
      left.map((entry) => ({ ...sale(entry.id), ...entry })),
    );
    expect(first.seen.online).toEqual(online);
  });

  it('starts the next pass at the sale where the connection dropped, with the same key', async () => {
    queueOf('a', 'b', 'c');
    await pass({ b: dropped }).run();
    const next = pass({});
    expect(await next.run()).toBe('done');
    expect(next.sent).toEqual(['b', 'c']);
    expect(next.seen.queues).toEqual([1, 0]);
    expect(readOfflineQueue(localStorage)).toEqual([]);
  });

  it('sends a sale stored while it runs, after the others, and none twice', async () => {
    queueOf('a');
    const { run, sent } = pass({
      a: () => {
        queueOf('b');
        return undefined;
      },
    });
    await run();
    expect(sent).toEqual(['a', 'b']);
  });

  it('reports the products an accepted sale took below zero', async () => {
    queueOf('a');
    const { run, seen } = pass({
      a: () => ({
        sale: {},
        change: 0,
        negativeStock: [{ productId: 'p1', title: 'Чай' }, { productId: 7 }, 'x'],
      }),
    });
    await run();
    expect(seen.negative).toEqual([[{ productId: 'p1', title: 'Чай' }]]);
    expect(readNegativeStock(null)).toEqual([]);
  });

  it('ends at once with an empty or unreadable queue', async () => {
    localStorage.setItem('vorn.pos.offline-queue', '{not json');
    const { run, sent } = pass({});
    expect(await run()).toBe('done');
    expect(sent).toEqual([]);
  });
});

describe('refusals for good', () => {
  const at = new Date(now);
  it.each([
    ['409 shift_closed', new ApiError(409, { code: 'shift_closed', message: 'closed' }), true],
    ['409 shift_expired', new ApiError(409, { code: 'shift_expired', message: 'old' }), true],
    [
      '422 idempotency_key_reused',
      new ApiError(422, { code: 'idempotency_key_reused', message: 'reused' }),
      true,
    ],
    ['400 without a code', new ApiError(400, { message: 'bad' }), true],
    ['404 with an empty body object', new ApiError(404, {}), true],
    ['409 shift_required: no shift open yet', new ApiError(409, { code: 'shift_required' }), false],
    ['409 POS_PAIRING_REVOKED', new ApiError(409, { code: 'POS_PAIRING_REVOKED' }), false],
    ['401: the session', new ApiError(401, { message: 'Unauthorized' }), false],
    ['408', new ApiError(408, { message: 'timeout' }), false],
    ['429', new ApiError(429, { message: 'slow down' }), false],
    ['500', new ApiError(500, { message: 'db down' }), false],
    ['503', new ApiError(503, null), false],
    [
      '404 whose body is not JSON (a proxy page)',
      new ApiError(404, parseResponseBody('<html>')),
      false,
    ],
    ['404 with an empty answer', new ApiError(404, null), false],
    ['no answer', dropped(), false],
  ])('%s: refused for good %s', (_name, failure, forGood) => {
    expect(saleRefusalOf(failure, at) !== null).toBe(forGood);
  });

  it('keeps the status, the code, the message (a list joined) and the time, each text capped', () => {
    expect(
      saleRefusalOf(new ApiError(422, { code: 'payments_mismatch', message: ['a', 'b'] }), at),
    ).toEqual({ status: 422, code: 'payments_mismatch', message: 'a; b', at: now });
    const long = saleRefusalOf(new ApiError(400, { code: 7, message: 'x'.repeat(2000) }), at);
    expect(long).toEqual({ status: 400, code: null, message: 'x'.repeat(500), at: now });
  });

  it('sends a sale refused for good no more, and one refused for a passing reason again', async () => {
    queueOf('a', 'b', 'c');
    await pass({ a: refusal, b: () => new ApiError(429, { message: 'later' }) }).run();
    const next = pass({});
    expect(await next.run()).toBe('done');
    expect(next.sent).toEqual(['b']);
    const left = readOfflineQueue(localStorage);
    expect(left.map((entry) => [entry.id, entry.refusal?.code])).toEqual([['a', 'shift_closed']]);
  });
});

describe('single-flight passes', () => {
  it('runs one pass at a time and once more for every request made meanwhile', async () => {
    let active = 0;
    let most = 0;
    let passes = 0;
    const gates: (() => void)[] = [];
    const sender = new QueueSender();
    const pass = async () => {
      passes += 1;
      active += 1;
      most = Math.max(most, active);
      await new Promise<void>((resolve) => gates.push(resolve));
      active -= 1;
    };
    const first = sender.request(pass);
    const second = sender.request(pass);
    const third = sender.request(pass);
    expect(second).toBe(first);
    expect(third).toBe(first);
    expect(passes).toBe(1);
    gates.shift()!();
    await vi.waitFor(() => expect(passes).toBe(2));
    gates.shift()!();
    await first;
    expect({ passes, most, busy: sender.busy }).toEqual({ passes: 2, most: 1, busy: false });
  });

  it('never has a sale in flight twice when passes are asked for during sends', async () => {
    queueOf('a', 'b', 'c');
    const inFlight = new Set<string>();
    let twice = false;
    let sends = 0;
    const api = {
      fetchSaleReceipt: noReceipt,
      createPosSale: async (body: PosSaleRequest) => {
        sends += 1;
        if (inFlight.has(body.idempotencyKey)) twice = true;
        inFlight.add(body.idempotencyKey);
        void sender.request(pass);
        await new Promise((resolve) => setTimeout(resolve, 1));
        inFlight.delete(body.idempotencyKey);
        return { sale: {}, change: 0 };
      },
    };
    const sender = new QueueSender();
    const pass = () =>
      sendQueuedSales({
        api,
        storage: localStorage,
        copy,
        onQueue: () => void sender.request(pass),
        onOnline: () => {},
        onNegativeStock: () => {},
      });
    await sender.request(pass);
    expect({ twice, sends, left: readOfflineQueue(localStorage) }).toEqual({
      twice: false,
      sends: 3,
      left: [],
    });
  });
});

describe('when the queue is sent', () => {
  /** The hook over a small workspace state; sends fail without an answer until `reachable`. */
  function mount(stored: string[]) {
    queueOf(...stored);
    const link = { reachable: false, sent: [] as string[] };
    const api = {
      fetchSaleReceipt: noReceipt,
      createPosSale: async (body: PosSaleRequest) => {
        link.sent.push(body.idempotencyKey);
        if (!link.reachable) throw dropped();
        return { sale: {}, change: 0, negativeStock: [{ productId: body.idempotencyKey }] };
      },
    };
    const view = renderHook(() => {
      const { state, setState, update } = useTestFlowState(() => ({
        ...initialWorkspaceState('sale'),
        queue: readOfflineQueue(localStorage),
        online: false,
      }));
      const flush = useOfflineQueue({
        environment: { api, storage: localStorage },
        copy,
        queue: state.queue,
        openQueueCopy: () => null,
        update,
      });
      return { state, setState, flush };
    });
    return { link, view };
  }
  const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));

  it('sends stored sales at once, again every period while any are left, and on the online event', async () => {
    vi.useFakeTimers();
    const { link, view } = mount(['a', 'b']);
    await settle();
    expect(link.sent).toEqual(['a']);
    await act(async () => vi.advanceTimersByTimeAsync(queueRetryMs - 1));
    expect(link.sent).toEqual(['a']);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(link.sent).toEqual(['a', 'a']);

    link.reachable = true;
    await act(async () => {
      window.dispatchEvent(new Event('online'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(link.sent).toEqual(['a', 'a', 'a', 'b']);
    expect(view.result.current.state).toMatchObject({
      queue: [],
      online: true,
      negativeStock: [{ productId: 'a' }, { productId: 'b' }],
    });

    // Nothing is left: neither the period nor the online event sends or changes anything.
    await act(async () => {
      view.result.current.setState((current) => ({ ...current, online: false }));
      window.dispatchEvent(new Event('online'));
      await vi.advanceTimersByTimeAsync(queueRetryMs * 2);
    });
    expect(link.sent).toHaveLength(4);
    expect(view.result.current.state.online).toBe(false);
  });

  it('sends a sale queued later at once, counting the period afresh', async () => {
    vi.useFakeTimers();
    const { link, view } = mount(['a']);
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(queueRetryMs / 2));
    await act(async () => {
      view.result.current.setState((current) => ({
        ...current,
        queue: enqueueOfflineSale(localStorage, sale('b')).queue,
      }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(link.sent).toEqual(['a', 'a']);
    await act(async () => vi.advanceTimersByTimeAsync(queueRetryMs - 1));
    expect(link.sent).toEqual(['a', 'a']);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(link.sent).toEqual(['a', 'a', 'a']);
  });
});

describe('sales refused for good in the workspace', () => {
  it('are sent neither at once, nor by the period, nor on the online event', async () => {
    vi.useFakeTimers();
    queueOf('a');
    markQueuedSaleFailed(localStorage, 'a', 'Смена уже закрыта', {
      status: 409,
      code: 'shift_closed',
      message: '',
      at: now,
    });
    const sent: string[] = [];
    renderHook(() => {
      const { state, update } = useTestFlowState(() => ({
        ...initialWorkspaceState('sale'),
        queue: readOfflineQueue(localStorage),
      }));
      return useOfflineQueue({
        environment: {
          api: {
            createPosSale: async (body) => sent.push(body.idempotencyKey),
            fetchSaleReceipt: noReceipt,
          },
          storage: localStorage,
        },
        copy,
        queue: state.queue,
        openQueueCopy: () => null,
        update,
      });
    });
    await act(async () => {
      window.dispatchEvent(new Event('online'));
      await vi.advanceTimersByTimeAsync(queueRetryMs * 2);
    });
    expect(sent).toEqual([]);
    expect(readOfflineQueue(localStorage)).toHaveLength(1);
  });
});

/** A store file in memory that counts its saves. */
function memoryStore(initial: unknown = null) {
  const held = { value: initial, saves: 0, saved: null as unknown };
  const store: QueueCopyStore = {
    get: async <T>() => held.value as T | null,
    set: async (_key, value) => {
      held.value = JSON.parse(JSON.stringify(value)) as unknown;
    },
    delete: async () => {
      held.value = null;
    },
    save: async () => {
      held.saves += 1;
      held.saved = held.value;
    },
  };
  return { held, store };
}

describe('the copy of the queue in a store file', () => {
  it('brings back the entries local storage lacks, after its own, keeping its own as they are', async () => {
    queueOf('b');
    const refused = { ...sale('b'), attempts: 3, lastError: 'x' };
    const { store } = memoryStore([sale('a'), refused, 7, { id: 'c' }, sale('d')]);
    const restored = await restoreQueueCopy(localStorage, store);
    expect(restored.map((entry) => entry.id)).toEqual(['b', 'a', 'd']);
    expect(restored[0]).toEqual(sale('b'));
    expect(readOfflineQueue(localStorage)).toEqual(restored);
  });

  it.each([null, 'not a list', { queue: [] }])('reads %j as no copy', async (value) => {
    queueOf('a');
    expect(await restoreQueueCopy(localStorage, memoryStore(value).store)).toEqual([sale('a')]);
  });

  it('restores the copy at start, sends it, and saves every change of the queue to disk', async () => {
    const { held, store } = memoryStore([sale('a')]);
    const sent: string[] = [];
    const api = {
      fetchSaleReceipt: noReceipt,
      createPosSale: async (body: PosSaleRequest) => {
        sent.push(body.idempotencyKey);
        return { sale: {}, change: 0 };
      },
    };
    const view = renderHook(() => {
      const { state, update } = useTestFlowState(() => ({
        ...initialWorkspaceState('sale'),
        queue: readOfflineQueue(localStorage),
      }));
      useOfflineQueue({
        environment: { api, storage: localStorage },
        copy,
        queue: state.queue,
        update,
        openQueueCopy: () => Promise.resolve(store),
      });
      return state;
    });
    await vi.waitFor(() => expect(sent).toEqual(['a']));
    await vi.waitFor(() => expect(held.saved).toEqual([]));
    expect(view.result.current.queue).toEqual([]);
    expect(held.saves).toBeGreaterThanOrEqual(1);

    view.unmount();
  });
});

describe('an opening of the copy that failed', () => {
  /** Opens `store`, after the first opening failed as a plugin that did not load fails. */
  function failingOnce(store: QueueCopyStore) {
    let openings = 0;
    return () => {
      openings += 1;
      return openings === 1
        ? Promise.reject(new Error('the store plugin did not load'))
        : Promise.resolve(store);
    };
  }

  it('is made again by the next write of the copy', async () => {
    const { held, store } = memoryStore();
    const keep = queueCopyKeeper(failingOnce(store))!;
    await expect(keep([sale('a')])).rejects.toThrow('did not load');
    await keep([sale('a')]);
    expect(held.saved).toEqual([sale('a')]);
  });

  it('is made again by the queue at its next change, which reads the copy back first', async () => {
    // The copy holds a sale local storage lost in a power cut.
    const { held, store } = memoryStore([sale('lost')]);
    const api = { fetchSaleReceipt: noReceipt, createPosSale: () => new Promise(() => {}) };
    const view = renderHook(() => {
      const { state, update } = useTestFlowState(() => initialWorkspaceState('sale'));
      useOfflineQueue({
        environment: { api, storage: localStorage },
        copy,
        queue: state.queue,
        update,
        openQueueCopy: failingOnce(store),
      });
      return { state, update };
    });
    queueOf('new');
    act(() => view.result.current.update({ queue: readOfflineQueue(localStorage) }));
    await vi.waitFor(() => expect(held.saved).toEqual([sale('new'), sale('lost')]));
    expect(readOfflineQueue(localStorage)).toEqual([sale('new'), sale('lost')]);
    await vi.waitFor(() =>
      expect(view.result.current.state.queue.map((entry) => entry.id)).toEqual(['new', 'lost']),
    );
    view.unmount();
  });
});
