import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import { posCopyFor } from '../../i18n';
import { saveShelf } from '../offlineRecords';
import { renderWorkspace, testEnvironment, testProduct } from '../testing/workspace.fixture';

const copy = posCopyFor('ru');
const warehouseId = 'wh-1';

const tea = testProduct('tea', 'TEA-1', '4870001');
const teaCup = testProduct('cup', 'TEA-1-CUP');
const twin = testProduct('twin', 'OTHER', '4870001');

type Search = (query: string) => Promise<unknown>;

function showWorkspace(search: Search, shelf: () => Promise<unknown> = async () => [tea]) {
  // As the transport does: an answer of the back office is told before it is handed on.
  const fetchPosProducts = vi.fn(async (query: string) => {
    const answer = await (query === '' ? shelf() : search(query));
    environment.answers.tell();
    return answer;
  });
  const api = {
    fetchShiftState: async () => ({
      shift: { id: 'sh1', warehouseId, openedAt: '' },
      expired: false,
    }),
    fetchRegisterWarehouses: async () => [{ id: warehouseId, name: 'Зал', isDefault: true }],
    fetchParkedReceipts: async () => [],
    fetchPosProducts,
  };
  const environment = testEnvironment({ api });
  renderWorkspace(environment);
  return fetchPosProducts;
}

/**
 * Types the text key by key, 3 ms apart, then Enter, as a scanner does: each
 * key replaces the field's selection. The burst's time is the test's own
 * clock, so a busy machine never stretches it past the search's pause.
 */
async function scan(text: string) {
  const field = await screen.findByTestId<HTMLInputElement>('pos-search');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    for (const key of text) {
      const { value, selectionStart, selectionEnd } = field;
      const start = selectionStart ?? value.length;
      fireEvent.change(field, {
        target: { value: value.slice(0, start) + key + value.slice(selectionEnd ?? start) },
      });
      field.setSelectionRange(start + 1, start + 1);
      await act(() => vi.advanceTimersByTimeAsync(3));
    }
    fireEvent.keyDown(field, { key: 'Enter' });
  } finally {
    vi.useRealTimers();
  }
  return field;
}

function cartLines(): [string | null, string | null][] {
  return screen
    .queryAllByTestId('pos-cart-line')
    .map((line) => [
      line.getAttribute('data-product-id'),
      line.querySelector('[data-testid="pos-line-quantity"]')?.textContent ?? null,
    ]);
}

function shownProducts(): (string | null)[] {
  return screen.queryAllByTestId('pos-result').map((row) => row.getAttribute('data-product-id'));
}

/** The codes not added as drawn, newest first: each code followed by its products. */
function notAdded(): (string | null)[][] {
  return screen
    .queryAllByTestId('pos-not-added-entry')
    .map((entry) => [
      entry.getAttribute('data-code'),
      ...[...entry.querySelectorAll('[data-testid="pos-not-added-product"]')].map((button) =>
        button.getAttribute('data-product-id'),
      ),
    ]);
}

function notAddedEntry(code: string): HTMLElement {
  const entry = screen
    .getAllByTestId('pos-not-added-entry')
    .find((item) => item.getAttribute('data-code') === code);
  if (!entry) throw new Error(`no entry for ${code}`);
  return entry;
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('product search', () => {
  it.each([
    ['sku in another letter case', 'tea-1'],
    ['barcode with blanks around', ' 4870001 '],
  ])(
    'adds the one product whose %s was scanned, empties the field and keeps the focus',
    async (_, code) => {
      const fetch = showWorkspace(async () => [tea]);
      const field = await scan(code);
      await waitFor(() => expect(cartLines()).toEqual([['tea', '1']]));
      expect(field.value).toBe('');
      expect(document.activeElement).toBe(field);
      // A scanner's burst is one request.
      expect(fetch.mock.calls.filter(([query]) => query !== '')).toEqual([
        [code.trim(), warehouseId],
      ]);
    },
  );

  it('lists both products that share a code and adds none', async () => {
    showWorkspace(async () => [tea, twin]);
    await scan('4870001');
    await waitFor(() => expect(shownProducts()).toEqual(['tea', 'twin']));
    expect(cartLines()).toEqual([]);
  });

  it('adds nothing when the code is shared with a product that does not read', async () => {
    showWorkspace(async () => [tea, { ...twin, price: 'free' }]);
    await scan('4870001');
    await waitFor(() => expect(shownProducts()).toEqual(['tea']));
    expect(cartLines()).toEqual([]);
  });

  it('keeps a scan whose answer comes after the next scan: both land in the cart, one request each', async () => {
    const bread = testProduct('bread', 'BRD-1', '4870002');
    let answerTea: (value: unknown) => void = () => {};
    const fetch = showWorkspace((query) =>
      query === '4870001'
        ? new Promise((resolve) => (answerTea = resolve))
        : Promise.resolve(query === '4870002' ? [bread] : []),
    );
    const field = await scan('4870001');
    // The code stays, selected, until its answer: the next code's keys replace it.
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(['4870001', 0, 7]);
    await scan('4870002');
    await waitFor(() => expect(cartLines()).toEqual([['bread', '1']]));
    await act(async () => answerTea([tea]));
    await waitFor(() =>
      expect(cartLines()).toEqual([
        ['bread', '1'],
        ['tea', '1'],
      ]),
    );
    expect(field.value).toBe('');
    expect(fetch.mock.calls.filter(([query]) => query !== '')).toEqual([
      ['4870001', warehouseId],
      ['4870002', warehouseId],
    ]);
  });

  it('drops the answer of an older query that arrives late', async () => {
    const answers = new Map<string, (value: unknown) => void>();
    showWorkspace((query) => new Promise((resolve) => answers.set(query, resolve)));
    await scan('tea');
    await waitFor(() => expect(answers.has('tea')).toBe(true));
    await scan('tea-1-cup');
    await waitFor(() => expect(answers.has('tea-1-cup')).toBe(true));
    await act(async () => answers.get('tea-1-cup')?.([tea, teaCup]));
    await act(async () => answers.get('tea')?.([tea]));
    expect(shownProducts()).toEqual(['tea', 'cup']);
    expect(cartLines()).toEqual([]);
  });

  it('offline lists the stored shelf, the exact match first, and adds nothing', async () => {
    saveShelf(window.localStorage, warehouseId, [teaCup, twin, tea]);
    showWorkspace(
      async () => Promise.reject(new TypeError('Load failed')),
      async () => Promise.reject(new TypeError('Load failed')),
    );
    expect(await screen.findByTestId('pos-offline-badge')).toBeDefined();
    await scan('TEA-1');
    await waitFor(() => expect(shownProducts()).toEqual(['tea', 'cup']));
    expect(cartLines()).toEqual([]);
  });

  it('drops the offline badge as soon as the back office answers a scan', async () => {
    let reachable = false;
    const answer = async (value: unknown) => {
      if (!reachable) throw new TypeError('Load failed');
      return value;
    };
    const fetch = showWorkspace(
      () => answer([tea]),
      () => answer([]),
    );
    expect(await screen.findByTestId('pos-offline-badge')).toBeDefined();
    await scan('4870001');
    expect(screen.getByTestId('pos-offline-badge')).toBeDefined();

    reachable = true;
    await scan('4870001');
    await waitFor(() => expect(cartLines()).toEqual([['tea', '1']]));
    expect(screen.queryByTestId('pos-offline-badge')).toBeNull();
    // No sale, shelf reload or queue pass came between.
    expect(fetch.mock.calls.filter(([query]) => query === '')).toHaveLength(1);
  });

  it('shows "nothing found" for a refused search and the shelf for blanks', async () => {
    const fetch = showWorkspace(async () => Promise.reject(new ApiError(500, null)));
    await scan('zzz');
    await waitFor(() => expect(fetch).toHaveBeenCalledWith('zzz', warehouseId));
    expect(await screen.findByTestId('pos-not-found')).toBeDefined();
    await scan('   ');
    expect(await screen.findByTestId('pos-shelf')).toBeDefined();
    expect(fetch.mock.calls.filter(([query]) => query !== '')).toEqual([['zzz', warehouseId]]);
  });
});

describe('scanned codes that add nothing', () => {
  const bread = testProduct('bread', 'BRD-1', '4870002');
  const offline = () => Promise.reject(new TypeError('Load failed'));

  it.each([
    { name: 'a code no product has', code: 'zzz', answer: async () => [], found: [] },
    {
      name: 'a code two products share',
      code: '4870001',
      answer: async () => [tea, twin],
      found: ['tea', 'twin'],
    },
    { name: 'one product not its own', code: 'cup', answer: async () => [teaCup], found: ['cup'] },
    {
      name: 'a search the back office refused',
      code: 'TEA-1',
      answer: () => Promise.reject(new ApiError(500, null)),
      found: [],
    },
    { name: 'a code scanned offline', code: 'TEA-1', answer: offline, found: ['tea', 'cup'] },
  ])(
    'keep $name, with what was found, after the next code came first',
    async ({ code, answer, found }) => {
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      // The shelf loaded when the shift opened is the copy searched offline.
      showWorkspace(
        (query) => (query === '4870002' ? Promise.resolve([bread]) : held.then(() => answer())),
        async () => [teaCup, tea],
      );
      await screen.findAllByTestId('pos-shelf-tile');
      await scan(code);
      const field = await scan('4870002');
      await waitFor(() => expect(cartLines()).toEqual([['bread', '1']]));
      expect(notAdded()).toEqual([]);
      await act(async () => release());
      await waitFor(() => expect(notAdded()).toEqual([[code, ...found]]));
      // The field and its list belong to the next code.
      expect(field.value).toBe('');
      expect(cartLines()).toEqual([['bread', '1']]);
      expect(screen.getByTestId('pos-not-added').textContent).toContain(
        copy.sale.notAdded.replace('{count}', '1'),
      );
    },
  );

  it('stay until a touch adds one of their products or they are dismissed; a pick from the results settles its code', async () => {
    showWorkspace(async (query) =>
      query === 'tea' ? [tea, teaCup] : query === 'twin' ? [twin, tea] : [],
    );
    await scan('tea');
    await scan('zzz');
    await waitFor(() => expect(notAdded()).toEqual([['zzz'], ['tea', 'tea', 'cup']]));

    fireEvent.click(
      within(notAddedEntry('tea'))
        .getAllByTestId('pos-not-added-product')
        .find((button) => button.getAttribute('data-product-id') === 'cup')!,
    );
    expect(cartLines()).toEqual([['cup', '1']]);
    expect(notAdded()).toEqual([['zzz']]);

    fireEvent.click(within(notAddedEntry('zzz')).getByTestId('pos-not-added-dismiss'));
    expect(notAdded()).toEqual([]);
    expect(screen.queryByTestId('pos-not-added')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('pos-search'));

    // Typed, its list read, then Enter: the code is scanned too; picking
    // from its list settles it.
    const field = screen.getByTestId<HTMLInputElement>('pos-search');
    fireEvent.change(field, { target: { value: 'twin' } });
    await waitFor(() => expect(shownProducts()).toEqual(['twin', 'tea']));
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(notAdded()).toEqual([['twin', 'twin', 'tea']]);
    fireEvent.click(screen.getAllByTestId('pos-result')[0]!);
    expect(notAdded()).toEqual([]);
    expect(cartLines()).toEqual([
      ['cup', '1'],
      ['twin', '1'],
    ]);
  });
});

describe('the sale screen', () => {
  it("keeps the shelf's tiles drawn, hidden, while a code is typed and shows the same ones once it is in the cart", async () => {
    showWorkspace(async () => [tea]);
    const tile = await screen.findByTestId('pos-shelf-tile');
    const field = screen.getByTestId<HTMLInputElement>('pos-search');
    fireEvent.change(field, { target: { value: 'TEA' } });
    expect(screen.getByTestId('pos-shelf').hidden).toBe(true);
    expect(screen.getByTestId('pos-shelf-tile')).toBe(tile);
    await scan('-1');
    await waitFor(() => expect(cartLines()).toEqual([['tea', '1']]));
    expect(screen.getByTestId('pos-shelf').hidden).toBe(false);
    expect(screen.getByTestId('pos-shelf-tile')).toBe(tile);
  });

  it('removes a line at "−" from 1 and gives the focus back to the search field', async () => {
    showWorkspace(async () => []);
    fireEvent.click(await screen.findByTestId('pos-shelf-tile'));
    fireEvent.click(screen.getByTestId('pos-shelf-tile'));
    expect(cartLines()).toEqual([['tea', '2']]);
    const minus = screen.getByTestId('pos-line-minus');
    minus.focus();
    fireEvent.click(minus);
    expect(cartLines()).toEqual([['tea', '1']]);
    fireEvent.click(screen.getByTestId('pos-line-minus'));
    expect(cartLines()).toEqual([]);
    expect(document.activeElement).toBe(screen.getByTestId('pos-search'));
    expect(screen.getByTestId('pos-pay')).toHaveProperty('disabled', true);
    expect(screen.queryByTestId('pos-cart-clear')).toBeNull();
  });
});
