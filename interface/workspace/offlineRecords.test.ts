import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { PosProduct, PosSaleRequest } from '../api/wire';
import {
  exactCodeRank,
  isNetworkError,
  loadShelf,
  lockMarkerKey,
  type OfflineStorage,
  readLockMarker,
  saveShelf,
  searchShelf,
  shelfKeyPrefix,
  shelfRoomKept,
  storedTextLimit,
  writeLockMarker,
} from './offlineRecords';
import {
  enqueueOfflineSale,
  handledSalesKey,
  handledSalesLimit,
  saveHandledCopy,
  type HandledCopyStore,
  keepHandledSales,
  isQueuedSale,
  markQueuedSaleFailed,
  offlineQueueKey,
  type QueuedSale,
  readOfflineQueue,
  removeQueuedSale,
  unreadableQueueKeyPrefix,
  waitingSales,
} from './money';

const body: PosSaleRequest = {
  items: [{ productId: 'p1', quantity: 2 }],
  payments: [{ kind: 'cash', amount: 700 }],
  cashTendered: 1000,
  idempotencyKey: 'sale:1',
};

function sale(id: string, extra: Partial<QueuedSale> = {}): QueuedSale {
  return {
    id,
    body: { ...body, idempotencyKey: id },
    total: 700,
    createdAt: '2024-05-01T10:00:00.000Z',
    attempts: 1,
    lastError: null,
    ...extra,
  };
}

function product(id: string, extra: Partial<PosProduct> = {}): PosProduct {
  return {
    id,
    sku: id,
    barcode: null,
    titleTranslations: {},
    price: 100,
    available: null,
    imageUrl: null,
    ...extra,
  };
}

/** A local storage that refuses to grow past `limit` characters, as a full web view storage does. */
class SmallStorage implements OfflineStorage {
  readonly items = new Map<string, string>();
  constructor(public limit: number) {}
  get length() {
    return this.items.size;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    let used = key.length + value.length;
    for (const [other, text] of this.items) if (other !== key) used += other.length + text.length;
    if (used > this.limit)
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.items.set(key, value);
  }
  clear() {
    this.items.clear();
  }
}

const storage = window.localStorage;

function sideCopies(store: OfflineStorage = storage): string[] {
  const texts: string[] = [];
  for (let index = 0; index < store.length; index += 1) {
    const key = store.key(index);
    if (key?.startsWith(unreadableQueueKeyPrefix)) texts.push(store.getItem(key) ?? '');
  }
  return texts;
}

/** A store file in memory: what it was last told to save. */
function memoryStore() {
  const values = new Map<string, unknown>();
  const store: HandledCopyStore & { saved: unknown } = {
    saved: null,
    get: async <T>(key: string) => (values.get(key) ?? null) as T | null,
    set: async (key, value) => {
      values.set(key, JSON.parse(JSON.stringify(value)) as unknown);
    },
    delete: async (key) => {
      values.delete(key);
    },
    save: async () => {
      store.saved = values.get('handled') ?? null;
    },
  };
  return store;
}

beforeEach(() => storage.clear());
afterEach(() => vi.useRealTimers());

describe('isQueuedSale', () => {
  it.each([
    ['an entry with a text id and items', { id: 'a', body: { items: [] } }, true],
    ['a numeric id', { id: 5, body: { items: [] } }, false],
    ['no body', { id: 'a' }, false],
    ['a body without items', { id: 'a', body: {} }, false],
    ['items that are not a list', { id: 'a', body: { items: {} } }, false],
    ['a body that is a list', { id: 'a', body: [] }, false],
    ['a number', 1, false],
    ['null', null, false],
    ['a list', [{ id: 'a', body: { items: [] } }], false],
  ])('%s', (_name, value, expected) => {
    expect(isQueuedSale(value)).toBe(expected);
  });
});

describe('the offline queue', () => {
  it('reads only the entries that are queued sales, in stored order', () => {
    storage.setItem(
      offlineQueueKey,
      JSON.stringify([1, { id: 'a', body: { items: [] } }, { id: 5, body: { items: [] } }]),
    );
    expect(readOfflineQueue(storage).map((entry) => entry.id)).toEqual(['a']);
  });

  it.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '{oops'],
    ['not a list', '{"id":"a"}'],
  ])('reads a %s queue as empty', (_name, text) => {
    if (text !== null) storage.setItem(offlineQueueKey, text);
    expect(readOfflineQueue(storage)).toEqual([]);
  });

  it('writes entries with their members in order and moves a re-queued id to the end', () => {
    enqueueOfflineSale(storage, sale('a'));
    enqueueOfflineSale(storage, sale('b'));
    const { queue, stored } = enqueueOfflineSale(storage, sale('a', { total: 900 }));
    expect(stored).toBe(true);
    expect(queue.map((entry) => [entry.id, entry.total])).toEqual([
      ['b', 700],
      ['a', 900],
    ]);
    const text = storage.getItem(offlineQueueKey) ?? '';
    expect(Object.keys((JSON.parse(text) as object[])[0])).toEqual([
      'id',
      'body',
      'total',
      'createdAt',
      'attempts',
      'lastError',
    ]);
  });

  it('keeps the body exactly as stored, members it does not know included', () => {
    const stored = { id: 'a', body: { orderId: 'o', items: [], extra: { x: 1 } }, total: 5 };
    storage.setItem(offlineQueueKey, JSON.stringify([stored]));
    expect(markQueuedSaleFailed(storage, 'a', 'no')[0].body).toEqual(stored.body);
  });

  it('marks a refused entry and leaves the others; an unknown id rewrites the queue unchanged', () => {
    enqueueOfflineSale(storage, sale('a'));
    enqueueOfflineSale(storage, sale('b'));
    const marked = markQueuedSaleFailed(storage, 'a', 'Смена уже закрыта');
    expect(marked[0]).toMatchObject({ id: 'a', attempts: 2, lastError: 'Смена уже закрыта' });
    expect(marked[1]).toEqual(sale('b'));
    const before = storage.getItem(offlineQueueKey);
    expect(markQueuedSaleFailed(storage, 'zzz', 'x')).toEqual(marked);
    expect(storage.getItem(offlineQueueKey)).toBe(before);
  });

  it('removes an entry by id', () => {
    enqueueOfflineSale(storage, sale('a'));
    enqueueOfflineSale(storage, sale('b'));
    expect(removeQueuedSale(storage, 'a').map((entry) => entry.id)).toEqual(['b']);
    expect(removeQueuedSale(storage, 'a').map((entry) => entry.id)).toEqual(['b']);
  });

  it('copies unreadable queue text aside before the next enqueue replaces it', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    storage.setItem(offlineQueueKey, '[{"id":"lost sale", broken');
    const { queue, stored } = enqueueOfflineSale(storage, sale('a'));
    expect(stored).toBe(true);
    expect(queue.map((entry) => entry.id)).toEqual(['a']);
    expect(storage.getItem(`${unreadableQueueKeyPrefix}1700000000000`)).toBe(
      '[{"id":"lost sale", broken',
    );
    // Twice in the same millisecond: the first copy stays.
    storage.setItem(offlineQueueKey, '"not a list"');
    enqueueOfflineSale(storage, sale('b'));
    expect(sideCopies().sort()).toEqual(['"not a list"', '[{"id":"lost sale", broken']);
  });

  it('keeps entries that are not queued sales aside when the queue is rewritten', () => {
    const text = JSON.stringify([sale('a'), { id: 7, body: { items: [] }, total: 300 }]);
    storage.setItem(offlineQueueKey, text);
    expect(removeQueuedSale(storage, 'a')).toEqual([]);
    expect(sideCopies()).toEqual([text]);
    // Once the queue is clean nothing more is copied.
    enqueueOfflineSale(storage, sale('b'));
    expect(sideCopies()).toHaveLength(1);
  });

  it('keeps an entry whose other members lack their types, and its stored text aside', () => {
    const text = JSON.stringify([{ id: 'a', body: { items: [] }, createdAt: 5 }]);
    storage.setItem(offlineQueueKey, text);
    const [entry] = markQueuedSaleFailed(storage, 'a', 'refused');
    expect(entry).toEqual({
      id: 'a',
      body: { items: [] },
      total: 0,
      createdAt: '',
      attempts: 2,
      lastError: 'refused',
    });
    expect(sideCopies()).toEqual([text]);
  });

  it('never rewrites a queue it cannot read', () => {
    const items = new Map([[offlineQueueKey, '[not json']]);
    const unreadableFirst: OfflineStorage = {
      length: 1,
      key: () => offlineQueueKey,
      getItem: () => {
        throw new Error('denied');
      },
      setItem: (key, value) => void items.set(key, value),
      removeItem: (key) => void items.delete(key),
    };
    expect(enqueueOfflineSale(unreadableFirst, sale('a')).stored).toBe(false);
    expect(items.get(offlineQueueKey)).toBe('[not json');
  });

  it('reads a queue nested beyond the depth limit as unreadable and keeps it aside', () => {
    const deep = `[{"id":"a","body":{"items":[${'['.repeat(100)}${']'.repeat(100)}]}}]`;
    storage.setItem(offlineQueueKey, deep);
    expect(readOfflineQueue(storage)).toEqual([]);
    expect(enqueueOfflineSale(storage, sale('b')).stored).toBe(true);
    expect(sideCopies()).toEqual([deep]);
  });

  it('gives up the shelf copies when the storage is full and keeps the sale', () => {
    const small = new SmallStorage(2000);
    saveShelf(small, 'w1', [product('a', { titleTranslations: { ru: 'x'.repeat(600) } })]);
    saveShelf(small, 'w2', [product('b', { titleTranslations: { ru: 'y'.repeat(600) } })]);
    small.setItem(lockMarkerKey, 'user-1');
    expect(small.getItem(`${shelfKeyPrefix}.w1`)).not.toBeNull();

    const { queue, stored } = enqueueOfflineSale(small, sale('a', { lastError: 'z'.repeat(500) }));
    expect(stored).toBe(true);
    expect(queue.map((entry) => entry.id)).toEqual(['a']);
    expect(loadShelf(small, 'w1')).toEqual([]);
    expect(loadShelf(small, 'w2')).toEqual([]);
    expect(readLockMarker(small)).toBe('user-1');
  });

  it('reports a sale that does not fit even without shelf copies, and leaves the stored queue', () => {
    const small = new SmallStorage(600);
    enqueueOfflineSale(small, sale('a'));
    const before = small.getItem(offlineQueueKey);
    const { queue, stored } = enqueueOfflineSale(small, sale('b', { lastError: 'z'.repeat(400) }));
    expect(stored).toBe(false);
    expect(queue.map((entry) => entry.id)).toEqual(['a']);
    expect(small.getItem(offlineQueueKey)).toBe(before);
  });

  it('leaves unreadable queue text in place when it cannot be copied aside', () => {
    const small = new SmallStorage(120);
    small.setItem(offlineQueueKey, 'x'.repeat(80));
    const { queue, stored } = enqueueOfflineSale(small, sale('a'));
    expect(stored).toBe(false);
    expect(queue).toEqual([]);
    expect(small.getItem(offlineQueueKey)).toBe('x'.repeat(80));
  });

  it('reads nothing and reports nothing stored from a storage that throws', () => {
    const broken: OfflineStorage = {
      length: 0,
      key: () => null,
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    expect(readOfflineQueue(broken)).toEqual([]);
    expect(enqueueOfflineSale(broken, sale('a'))).toEqual({ queue: [], stored: false });
    expect(removeQueuedSale(broken, 'a')).toEqual([]);
    expect(readLockMarker(broken)).toBeNull();
    expect(() => writeLockMarker(broken, 'u')).not.toThrow();
    expect(() => saveShelf(broken, 'w', [product('a')])).not.toThrow();
    expect(loadShelf(broken, 'w')).toEqual([]);
  });
});

describe('sales refused for good', () => {
  const refusal = {
    status: 409,
    code: 'shift_closed',
    message: 'Смена этого чека уже закрыта',
    at: '2024-05-02T08:00:00.000Z',
  };

  it('keeps the refusal as the last member, and reads an earlier till’s entries as waiting', () => {
    const earlier = { ...sale('a'), attempts: 4, lastError: 'Смена уже закрыта' };
    storage.setItem(offlineQueueKey, JSON.stringify([earlier, sale('b')]));
    const marked = markQueuedSaleFailed(storage, 'b', 'Смена уже закрыта', refusal);
    expect(marked).toEqual([
      earlier,
      { ...sale('b'), attempts: 2, lastError: 'Смена уже закрыта', refusal },
    ]);
    expect(waitingSales(marked).map((entry) => entry.id)).toEqual(['a']);
    const stored = JSON.parse(storage.getItem(offlineQueueKey) ?? '') as object[];
    expect(Object.keys(stored[1]).at(-1)).toBe('refusal');
    expect(sideCopies()).toEqual([]);
  });

  it.each([
    ['a status outside 4xx', { ...refusal, status: 503 }],
    ['a status that is text', { ...refusal, status: '409' }],
    ['a numeric code', { ...refusal, code: 7 }],
    ['no time', { ...refusal, at: undefined }],
    ['a message longer than the limit', { ...refusal, message: 'x'.repeat(501) }],
    ['a list', [refusal]],
  ])(
    'reads an entry whose refusal has %s as waiting, its text kept aside when rewritten',
    (_name, bad) => {
      const text = JSON.stringify([{ ...sale('a'), refusal: bad }]);
      storage.setItem(offlineQueueKey, text);
      const [entry] = readOfflineQueue(storage);
      expect(entry).toEqual(sale('a'));
      enqueueOfflineSale(storage, sale('b'));
      expect(sideCopies()).toEqual([text]);
    },
  );
});

describe('the time of an unclear send', () => {
  const unclear = sale('a', { unclearAt: '2024-05-01T10:00:05.000Z' });
  const refusal = {
    status: 409,
    code: 'shift_closed',
    message: '',
    at: '2024-05-02T08:00:00.000Z',
  };

  it('is kept through a refusal and into the kept record of handled refusals', () => {
    enqueueOfflineSale(storage, unclear);
    const [marked] = markQueuedSaleFailed(storage, 'a', 'Смена уже закрыта', refusal);
    expect(marked).toEqual({ ...unclear, attempts: 2, lastError: 'Смена уже закрыта', refusal });
    const stored = JSON.parse(storage.getItem(offlineQueueKey) ?? '') as object[];
    expect(Object.keys(stored[0]).slice(-3)).toEqual(['lastError', 'unclearAt', 'refusal']);
    const handled = { ...marked, handledAt: '2024-05-03T09:00:00.000Z' };
    expect(keepHandledSales(storage, [handled])).toBe(true);
    expect(JSON.parse(storage.getItem(handledSalesKey) ?? '')).toEqual([handled]);
  });

  it.each([
    ['a number', 1714557605000],
    ['a text longer than the limit', 'x'.repeat(65)],
  ])('reads one that is %s as none, its text kept aside when rewritten', (_name, bad) => {
    const text = JSON.stringify([{ ...unclear, unclearAt: bad }]);
    storage.setItem(offlineQueueKey, text);
    expect(readOfflineQueue(storage)).toEqual([sale('a')]);
    enqueueOfflineSale(storage, sale('b'));
    expect(sideCopies()).toEqual([text]);
  });
});

describe('the kept record of handled refusals', () => {
  const handled = (id: string) => ({ ...sale(id), handledAt: '2024-05-03T09:00:00.000Z' });
  const kept = () => JSON.parse(storage.getItem(handledSalesKey) ?? 'null') as unknown;

  it('adds each sale once, after whatever it holds, which stays as it is', () => {
    storage.setItem(handledSalesKey, JSON.stringify([{ id: 'old', note: 7 }, 'foreign']));
    expect(keepHandledSales(storage, [handled('a')])).toBe(true);
    expect(keepHandledSales(storage, [handled('a'), handled('b')])).toBe(true);
    expect(kept()).toEqual([{ id: 'old', note: 7 }, 'foreign', handled('a'), handled('b')]);
  });

  it('keeps the newest elements up to its limit, in local storage and in the store file', async () => {
    const store = memoryStore();
    for (let index = 0; index < handledSalesLimit + 10; index += 1) {
      expect(keepHandledSales(storage, [handled(`s${index}`)])).toBe(true);
      await saveHandledCopy(store, [handled(`s${index}`)]);
    }
    const newest = Array.from({ length: handledSalesLimit }, (_, at) => handled(`s${at + 10}`));
    expect(kept()).toEqual(newest);
    expect(store.saved).toEqual(newest);
  });

  it.each([
    ['not JSON', '[{"id":"a"'],
    ['not a list', '{"id":"a"}'],
    ['nested beyond the depth limit', `[${'['.repeat(100)}${']'.repeat(100)}]`],
  ])('never writes over a record that is %s', (_name, text) => {
    storage.setItem(handledSalesKey, text);
    expect(keepHandledSales(storage, [handled('a')])).toBe(false);
    expect(storage.getItem(handledSalesKey)).toBe(text);
  });

  it('gives up the shelf copies when the storage is full, and reports a record that does not fit', () => {
    const small = new SmallStorage(3200);
    small.setItem(`${shelfKeyPrefix}.w1`, 'x'.repeat(3000));
    expect(keepHandledSales(small, [handled('a')])).toBe(true);
    expect(small.getItem(`${shelfKeyPrefix}.w1`)).toBeNull();
    small.limit = 100;
    expect(keepHandledSales(small, [handled('b')])).toBe(false);
    expect(
      (JSON.parse(small.getItem(handledSalesKey) ?? '') as { id: string }[]).map(
        (entry) => entry.id,
      ),
    ).toEqual(['a']);
  });
});

describe('shelf copies', () => {
  it('stores a shelf per warehouse and keeps an earlier copy against an empty list', () => {
    saveShelf(storage, 'w1', [product('a'), product('b')]);
    saveShelf(storage, 'w1', []);
    saveShelf(storage, '', [product('c')]);
    expect(loadShelf(storage, 'w1').map((item) => item.id)).toEqual(['a', 'b']);
    expect(storage.getItem(`${shelfKeyPrefix}.w1`)).not.toBeNull();
    expect(loadShelf(storage, 'w2')).toEqual([]);
  });

  it('gives the same list for an unchanged copy, so its search index lasts, and a new one after a save', () => {
    saveShelf(storage, 'w1', [product('a'), product('b')]);
    const first = loadShelf(storage, 'w1');
    expect(loadShelf(storage, 'w1')).toBe(first);
    saveShelf(storage, 'w1', [product('c')]);
    expect(loadShelf(storage, 'w1').map((item) => item.id)).toEqual(['c']);
    expect(first.map((item) => item.id)).toEqual(['a', 'b']);
  });

  it('reads stored products member by member and skips those it cannot sell by', () => {
    storage.setItem(
      `${shelfKeyPrefix}.w1`,
      JSON.stringify([
        { id: 'a', sku: 'A-1', price: 10, titleTranslations: { ru: 'Чай', kk: 5 }, extra: 1 },
        { id: 'b', sku: 7, price: 10 },
        { id: 'c', sku: 'C', price: '10' },
        'text',
      ]),
    );
    expect(loadShelf(storage, 'w1')).toEqual([
      product('a', { sku: 'A-1', price: 10, titleTranslations: { ru: 'Чай' } }),
    ]);
    storage.setItem(`${shelfKeyPrefix}.w2`, '{"id":"a"}');
    expect(loadShelf(storage, 'w2')).toEqual([]);
  });

  /** `count` products of about `size` characters each, ids 0, 1, … */
  const bulky = (count: number, size: number) =>
    Array.from({ length: count }, (_, at) =>
      product(String(at), { titleTranslations: { ru: 'ж'.repeat(size) } }),
    );
  const used = (store: SmallStorage) =>
    [...store.items].reduce((sum, [key, text]) => sum + key.length + text.length, 0);

  it('keeps the longest head of a shelf the storage has no room for, leaving room and the queue', () => {
    const small = new SmallStorage(shelfRoomKept + 300_000);
    enqueueOfflineSale(small, sale('a'));
    saveShelf(small, 'w1', bulky(3, 100));
    const queue = small.getItem(offlineQueueKey);

    saveShelf(small, 'w1', bulky(1_000, 1_000));
    const kept = loadShelf(small, 'w1').map((item) => item.id);
    expect(kept.length).toBeGreaterThan(200);
    expect(kept).toEqual(kept.map((_, at) => String(at)));
    expect(small.getItem(offlineQueueKey)).toBe(queue);
    expect(small.limit - used(small)).toBeGreaterThanOrEqual(shelfRoomKept);
    expect(small.limit - used(small)).toBeLessThan(shelfRoomKept + 2_000);
    // A queued sale still finds room by giving up the copy.
    expect(
      enqueueOfflineSale(small, sale('b', { lastError: 'z'.repeat(shelfRoomKept) })).stored,
    ).toBe(true);
  });

  it('keeps the earlier copy when not one product fits', () => {
    const small = new SmallStorage(4_000);
    saveShelf(small, 'w1', bulky(2, 100));
    saveShelf(small, 'w1', bulky(5, 5_000));
    expect(loadShelf(small, 'w1').map((item) => item.id)).toEqual(['0', '1']);
  });

  // Megabytes of JSON: seconds of work when the machine is busy with other suites.
  it(
    'keeps a shelf too long to be read back as a head that is read back',
    { timeout: 30_000 },
    () => {
      const large = new SmallStorage(4 * storedTextLimit);
      saveShelf(large, 'w1', bulky(700, 10_000));
      const text = large.getItem(`${shelfKeyPrefix}.w1`) ?? '';
      expect(text.length).toBeLessThanOrEqual(storedTextLimit);
      expect(loadShelf(large, 'w1').length).toBeGreaterThan(400);
    },
  );
});

describe('searchShelf', () => {
  const shelf = [
    product('1', { sku: 'abc-1' }),
    product('2', { sku: 'zzz', titleTranslations: { en: 'Abcde tea' } }),
    product('3', { sku: 'x', barcode: 'ABC' }),
    product('4', { sku: 'other', titleTranslations: { kk: 'Шай' } }),
  ];

  it('finds by sku, barcode and any title; exact codes first, then stored order', () => {
    expect(searchShelf(shelf, '  ABC ').map((item) => item.id)).toEqual(['3', '1', '2']);
    expect(searchShelf(shelf, 'шай').map((item) => item.id)).toEqual(['4']);
    expect(searchShelf(shelf, 'ABC-1').map((item) => item.id)).toEqual(['1']);
  });

  it('gives the whole shelf in stored order for a blank query, as a new list', () => {
    const all = searchShelf(shelf, '   ');
    expect(all).toEqual(shelf);
    expect(all).not.toBe(shelf);
  });

  it('gives the same finds as a plain scan as keys are typed, added and taken back', () => {
    const titles = ['Молоко «Адал» 1 л', 'Сүт «Адал» 1 л', 'Milk 1 l', 'ΣΟΦΙΑΣ', 'İSTANBUL'];
    const list = Array.from({ length: 60 }, (_, at) =>
      product(String(at), {
        sku: at % 7 === 0 ? 'МОЛ' : `SKU-${at}`,
        barcode: at % 3 === 0 ? `48700000000${at % 10}` : null,
        titleTranslations: { [(['ru', 'kk', 'en'] as const)[at % 3]]: titles[at % titles.length] },
      }),
    );
    const plain = (query: string) => {
      const needle = query.trim().toLowerCase();
      const held = list.filter((item) =>
        [item.sku, item.barcode ?? '', ...Object.values(item.titleTranslations)].some((text) =>
          (text ?? '').toLowerCase().includes(needle),
        ),
      );
      return [
        ...held.filter((item) => exactCodeRank(item, needle) === 0),
        ...held.filter((item) => exactCodeRank(item, needle) === 1),
      ].map((item) => item.id);
    };
    const typed = [
      'м',
      'мо',
      'мол',
      'моло',
      'мол',
      ' МОЛ ',
      'сү',
      'σοφιας',
      'i̇st',
      '487',
      '4870000000003',
      'l\u0000',
      '1 l',
    ];
    for (const query of [...typed, ...typed]) {
      expect(
        searchShelf(list, query).map((item) => item.id),
        query,
      ).toEqual(plain(query));
    }
    // A list that grew is read again.
    list.push(product('new', { sku: 'мол-new' }));
    expect(searchShelf(list, 'мол').map((item) => item.id)).toEqual(plain('мол'));
  });

  it('ranks an exact barcode or sku 0 and anything else 1', () => {
    expect(exactCodeRank(shelf[2], 'abc')).toBe(0);
    expect(exactCodeRank(shelf[0], 'abc-1')).toBe(0);
    expect(exactCodeRank(shelf[0], 'abc')).toBe(1);
  });
});

describe('lock marker', () => {
  it('stores a user id and removes the marker for an empty value or null', () => {
    writeLockMarker(storage, 'user-1');
    expect(readLockMarker(storage)).toBe('user-1');
    writeLockMarker(storage, '');
    expect(readLockMarker(storage)).toBeNull();
    writeLockMarker(storage, 'user-1');
    writeLockMarker(storage, null);
    expect(storage.getItem(lockMarkerKey)).toBeNull();
  });
});

describe('isNetworkError', () => {
  it.each([
    ['a refusal with 400', new ApiError(400, null), false],
    ['a refusal with 401', new ApiError(401, { message: 'no' }), false],
    ['a refusal with 500', new ApiError(500, null), false],
    ['a failed fetch', new TypeError('Failed to fetch'), true],
    ['an error without status', new Error('boom'), true],
    [
      'an error whose status is not a number',
      Object.assign(new Error('x'), { status: '500' }),
      true,
    ],
    ['a thrown text', 'load failed', true],
  ])('%s', (_name, failure, expected) => {
    expect(isNetworkError(failure)).toBe(expected);
  });
});
