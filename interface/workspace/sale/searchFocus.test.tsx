import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { testSession as session } from '../../api/testSession';
import { isTextEntry } from './searchFocus';
import { renderWorkspace, testEnvironment, testProduct } from '../testing/workspace.fixture';

const warehouseId = 'wh-1';

const milk = testProduct('milk', 'MLK', '4870001');
const cheese = testProduct('cheese', 'CHS', '4870002');
const catalogue = [milk, cheese];

async function showSale() {
  const api = {
    fetchShiftState: async () => ({
      shift: { id: 'sh1', warehouseId, openedAt: '' },
      expired: false,
    }),
    fetchRegisterWarehouses: async () => [{ id: warehouseId, name: 'Зал', isDefault: true }],
    fetchParkedReceipts: async () => [],
    fetchPosProducts: vi.fn(async (query: string) =>
      query === ''
        ? catalogue
        : catalogue.filter((item) => item.barcode === query || item.sku === query),
    ),
    searchPosCustomers: async () => [],
    unlockPos: vi.fn(async () => ({})),
  };
  renderWorkspace(testEnvironment({ api, session }));
  const field = await screen.findByTestId<HTMLInputElement>('pos-search');
  await screen.findAllByTestId('pos-shelf-tile');
  return { api, field };
}

const search = () => screen.getByTestId<HTMLInputElement>('pos-search');

function cartLines(): string[] {
  return screen
    .queryAllByTestId('pos-cart-line')
    .map(
      (line) =>
        `${line.getAttribute('data-product-id')} ${
          line.querySelector('[data-testid="pos-line-quantity"]')?.textContent
        }`,
    );
}

/**
 * A scanner's burst from where the focus is: each key a few milliseconds
 * apart, as keydown on the focused element; what the engine would type into
 * the focused search field is typed there, and Enter ends it.
 */
async function burst(code: string): Promise<void> {
  for (const key of code) {
    const target = document.activeElement ?? document.body;
    const typed = fireEvent.keyDown(target, { key });
    if (typed && target === search()) {
      fireEvent.change(search(), { target: { value: search().value + key } });
    }
    await act(() => new Promise((resolve) => setTimeout(resolve, 3)));
  }
  fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Enter' });
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('keys typed on the sale screen', () => {
  it('go into the search field when a button has the focus, and the Enter scans', async () => {
    const { api } = await showSale();
    fireEvent.click(screen.getAllByTestId('pos-shelf-tile')[0]!);
    const plus = screen.getByTestId('pos-line-plus');
    plus.focus();

    const first = fireEvent.keyDown(plus, { key: '4' });
    // The key was taken from the button and typed into the field.
    expect(first).toBe(false);
    expect(document.activeElement).toBe(search());
    expect(search().value).toBe('4');
    expect(search().selectionStart).toBe(1);

    await burst('870002');
    // Enter sends the search at once, without the pause after the last key.
    expect(api.fetchPosProducts).toHaveBeenLastCalledWith('4870002', warehouseId);
    // The focus comes back in the effect after the cart's render: waited for too.
    await waitFor(() => {
      expect(cartLines()).toEqual(['milk 1', 'cheese 1']);
      expect(search().value).toBe('');
      expect(document.activeElement).toBe(search());
    });
  });

  it('go into the search field when nothing has the focus', async () => {
    const { api } = await showSale();
    search().blur();
    expect(document.activeElement).toBe(document.body);
    await burst('4870002');
    expect(api.fetchPosProducts).toHaveBeenLastCalledWith('4870002', warehouseId);
    await waitFor(() => expect(cartLines()).toEqual(['cheese 1']));
  });

  it('start a new search text when the focus had left the field', async () => {
    await showSale();
    fireEvent.click(screen.getAllByTestId('pos-shelf-tile')[0]!);
    fireEvent.change(search(), { target: { value: 'mil' } });
    const plus = screen.getByTestId('pos-line-plus');
    plus.focus();
    fireEvent.keyDown(plus, { key: '4' });
    expect(search().value).toBe('4');
  });

  it('leave Enter and Space alone on a button, and command keys', async () => {
    await showSale();
    const tile = screen.getAllByTestId('pos-shelf-tile')[0]!;
    tile.focus();
    expect(fireEvent.keyDown(tile, { key: 'Enter' })).toBe(true);
    expect(fireEvent.keyDown(tile, { key: ' ' })).toBe(true);
    expect(fireEvent.keyDown(tile, { key: 'r', ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(tile, { key: 'Tab' })).toBe(true);
    expect(document.activeElement).toBe(tile);
    expect(search().value).toBe('');
  });

  it('stay in a sheet: its fields and buttons keep their keys', async () => {
    await showSale();
    fireEvent.click(screen.getByTestId('pos-customer-open'));
    const sheetField = await screen.findByTestId('pos-customer-search');
    expect(document.activeElement).toBe(sheetField);
    expect(fireEvent.keyDown(sheetField, { key: '7' })).toBe(true);
    const create = screen.getByTestId('pos-customer-create');
    create.focus();
    expect(fireEvent.keyDown(create, { key: '7' })).toBe(true);
    expect(document.activeElement).toBe(create);
    expect(search().value).toBe('');
  });

  it('a scanned code arriving right after "+" lands as a new line, not as another "+"', async () => {
    await showSale();
    const field = search();
    await burst('4870001');
    await waitFor(() => expect(cartLines()).toEqual(['milk 1']));
    const plus = screen.getByTestId('pos-line-plus');
    plus.focus();
    fireEvent.click(plus);
    expect(cartLines()).toEqual(['milk 2']);
    // A change of quantity gives the focus back to the field.
    expect(document.activeElement).toBe(field);
    await burst('4870002');
    await waitFor(() => expect(cartLines()).toEqual(['milk 2', 'cheese 1']));
  });
});

describe('the search field takes the focus back', () => {
  it('after the customer and discount sheets close and after the cart is cleared', async () => {
    await showSale();
    fireEvent.click(screen.getAllByTestId('pos-shelf-tile')[0]!);

    fireEvent.click(screen.getByTestId('pos-customer-open'));
    await screen.findByTestId('pos-customer-panel');
    fireEvent.keyDown(screen.getByTestId('pos-customer-search'), { key: 'Escape' });
    expect(screen.queryByTestId('pos-customer-panel')).toBeNull();
    expect(document.activeElement).toBe(search());

    fireEvent.click(screen.getByTestId('pos-discount-open'));
    await screen.findByTestId('pos-discount-panel');
    expect(document.activeElement).not.toBe(search());
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(document.activeElement).toBe(search());

    search().blur();
    fireEvent.click(screen.getByTestId('pos-cart-clear'));
    expect(document.activeElement).toBe(search());
  });

  it('after the unlock', async () => {
    const { api } = await showSale();
    fireEvent.click(screen.getByTestId('pos-lock-open'));
    const password = await screen.findByTestId('pos-lock-password');
    expect(document.activeElement).toBe(password);
    fireEvent.change(password, { target: { value: 'kassa123' } });
    fireEvent.keyDown(password, { key: 'Enter' });
    await waitFor(() => {
      expect(screen.queryByTestId('pos-lock')).toBeNull();
      expect(document.activeElement).toBe(search());
    });
    expect(api.unlockPos).toHaveBeenCalledWith('kassa123');
  });
});

describe('the lock and the keyboard', () => {
  it('keeps Escape from the sheet under it, in its field and anywhere else', async () => {
    await showSale();
    fireEvent.click(screen.getByTestId('pos-customer-open'));
    const sheetField = await screen.findByTestId<HTMLInputElement>('pos-customer-search');
    fireEvent.change(sheetField, { target: { value: '+7 701' } });
    fireEvent.click(screen.getByTestId('pos-lock-open'));
    const password = await screen.findByTestId('pos-lock-password');

    fireEvent.keyDown(password, { key: 'Escape' });
    fireEvent.keyUp(password, { key: 'Escape' });
    expect(screen.getByTestId('pos-customer-panel')).toBeDefined();

    // The focus lost to the page: the key stops and the focus goes back to the field.
    password.blur();
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(false);
    expect(screen.getByTestId('pos-customer-panel')).toBeDefined();
    expect(document.activeElement).toBe(password);

    // Keys for the password still reach it: Enter unlocks.
    fireEvent.change(password, { target: { value: 'kassa123' } });
    fireEvent.keyDown(password, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByTestId('pos-lock')).toBeNull());
    // The sheet is as it was, with what was typed.
    expect(screen.getByTestId<HTMLInputElement>('pos-customer-search').value).toBe('+7 701');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByTestId('pos-customer-panel')).toBeNull();
  });

  it('keeps keys from the sale screen under it', async () => {
    await showSale();
    fireEvent.click(screen.getByTestId('pos-lock-open'));
    const password = await screen.findByTestId('pos-lock-password');
    expect(fireEvent.keyDown(password, { key: '4' })).toBe(true);
    expect(search().value).toBe('');
    expect(document.activeElement).toBe(password);
  });
});

describe('isTextEntry', () => {
  it.each([
    ['<input type="text">', true],
    ['<input>', true],
    ['<input type="password">', true],
    ['<input type="checkbox">', false],
    ['<input type="button">', false],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<button></button>', false],
    ['<div></div>', false],
  ])('%s → %s', (markup, expected) => {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    expect(isTextEntry(holder.firstElementChild)).toBe(expected);
  });

  it('does not count the page itself', () => {
    expect(isTextEntry(document.body)).toBe(false);
    expect(isTextEntry(null)).toBe(false);
  });
});
