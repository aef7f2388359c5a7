import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { NegativeStockItem, PosSaleRequest } from '../api/wire';
import { posCopyFor } from '../i18n';
import {
  QueueSender,
  queueRetryMs,
  readNegativeStock,
  restoreQueueCopy,
  sendQueuedSales,
  type QueueCopyStore,
  useOfflineQueue,
} from './offlineQueue';
import { enqueueOfflineSale, readOfflineQueue, type QueuedSale } from './offlineRecords';
import { useTestFlowState } from './testFlowState';
import { initialWorkspaceState } from './workspaceState';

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
const dropped = () => new TypeError('connection reset');

function queueOf(...ids: string[]) {
  for (const id of ids) enqueueOfflineSale(localStorage, sale(id));
}

/** A pass over the stored queue whose sends answer by key: a failure to throw, or an answer. */
function pass(outcomes: Partial<Record<string, () => unknown>>) {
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
      left: [{ id: 'b', attempts: 2, lastError: 'Смена уже закрыта' }],
      online: [true, true],
    },
    {
      name: 'the connection dropped at the second: the pass ends, the rest untouched',
      outcomes: { b: dropped },
      end: 'offline',
      sent: ['a', 'b'],
      left: [
        { id: 'b', attempts: 1, lastError: null },
        { id: 'c', attempts: 1, lastError: null },
      ],
      online: [true, false],
    },
    {
      name: 'a refusal without a known code keeps the back office message',
      outcomes: { a: () => new ApiError(500, { message: 'db down' }) },
      end: 'done',
      sent: ['a', 'b', 'c'],
      left: [{ id: 'a', attempts: 2, lastError: 'db down' }],
      online: [true, true],
    },
  ])('$name', async ({ outcomes, end, sent, left, online }) => {
    queueOf('a', 'b', 'c');
    const first = pass(outcomes);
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
