import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CustomerInput, PosCustomer } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { customerInputOf, customerPrefill, readCustomers } from './customer';
import { CustomerSheet, type CustomerSheetProps } from './CustomerSheet';

const copy = posCopyFor('ru');
const aigerim: PosCustomer = { id: 'c1', name: 'Айгерим', phone: '+7 701 000 00 00' };
const erlan: PosCustomer = { id: 'c2', name: 'Ерлан', email: 'erlan@example.kz' };

describe('the new customer form', () => {
  it.each([
    ['+7 701', { name: '', phone: '+7 701', email: '' }],
    [' 87010 ', { name: '', phone: '87010', email: '' }],
    ['+7 70', { name: '', phone: '+7 70', email: '' }],
    ['7011', { name: '', phone: '7011', email: '' }],
    ['8 (701) 555-12-34', { name: '', phone: '8 (701) 555-12-34', email: '' }],
    ['Айгерим 87010', { name: 'Айгерим 87010', phone: '', email: '' }],
    ['+-', { name: '+-', phone: '', email: '' }],
    [' Айгерим ', { name: 'Айгерим', phone: '', email: '' }],
  ])('"%s" fills its field', (search, form) => {
    expect(customerPrefill(search)).toEqual(form);
  });

  it('sends the name trimmed and leaves empty fields out', () => {
    expect(customerInputOf({ name: '  Айгерим ', phone: ' +7 701 ', email: '  ' })).toEqual({
      name: 'Айгерим',
      phone: '+7 701',
    });
  });

  it('reads only customers with a text id and name', () => {
    expect(
      readCustomers([aigerim, { id: 'c3' }, { name: 'x' }, null, { ...erlan, phone: 7 }]),
    ).toEqual([aigerim, erlan]);
    expect(readCustomers({ items: [] })).toEqual([]);
  });
});

function sheet(props: Partial<CustomerSheetProps> = {}) {
  const all: CustomerSheetProps = {
    copy,
    open: true,
    current: null,
    onSearch: vi.fn(async () => []),
    onCreate: vi.fn(async (input: CustomerInput) => ({ id: 'new', ...input })),
    onPick: vi.fn(),
    onClear: vi.fn(),
    onClose: vi.fn(),
    ...props,
  };
  const view = render(<CustomerSheet {...all} />);
  return { ...all, view };
}

const type = (testId: string, value: string) =>
  fireEvent.change(screen.getByTestId(testId), { target: { value } });

const names = () =>
  screen.queryAllByTestId('pos-customer-result').map((entry) => entry.textContent);

describe('the customer sheet', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    cleanup();
  });

  it('searches two characters 250 ms after the last change, one never', async () => {
    const { onSearch } = sheet({ onSearch: vi.fn(async () => [aigerim]) });
    type('pos-customer-search', 'А');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(onSearch).not.toHaveBeenCalled();
    type('pos-customer-search', 'Ай');
    await act(() => vi.advanceTimersByTimeAsync(100));
    type('pos-customer-search', ' Ай ');
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(onSearch).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onSearch).toHaveBeenCalledExactlyOnceWith('Ай');
    expect(names()).toEqual(['Айгерим+7 701 000 00 00']);
    // Back to one character: the results go at once.
    type('pos-customer-search', 'А');
    expect(names()).toEqual([]);
  });

  it('drops an answer overtaken by a newer change', async () => {
    const answers: Record<string, (list: PosCustomer[]) => void> = {};
    sheet({ onSearch: (query) => new Promise((resolve) => (answers[query] = resolve)) });
    type('pos-customer-search', 'Ай');
    await act(() => vi.advanceTimersByTimeAsync(250));
    type('pos-customer-search', 'Ер');
    await act(() => vi.advanceTimersByTimeAsync(250));
    await act(async () => answers['Ер']([erlan]));
    await act(async () => answers['Ай']([aigerim]));
    expect(names()).toEqual(['Ерланerlan@example.kz']);
  });

  it('shows the note while nothing is found, also after a failed search', async () => {
    sheet({ onSearch: async () => Promise.reject(new Error('offline')) });
    type('pos-customer-search', 'Ай');
    expect(screen.getByTestId('pos-customer-not-found').textContent).toBe(copy.customer.notFound);
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(screen.getByTestId('pos-customer-not-found')).toBeTruthy();
  });

  it('creates a customer from "+7 701" with the phone filled, and picks them', async () => {
    const { onCreate, onPick } = sheet();
    type('pos-customer-search', '+7 701');
    fireEvent.click(screen.getByTestId('pos-customer-create'));
    expect(screen.getByTestId('pos-customer-phone')).toHaveProperty('value', '+7 701');
    expect(screen.getByTestId('pos-customer-save')).toHaveProperty('disabled', true);
    type('pos-customer-name', '  Айгерим ');
    fireEvent.click(screen.getByTestId('pos-customer-save'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(onCreate).toHaveBeenCalledWith({ name: 'Айгерим', phone: '+7 701' });
    expect(onPick).toHaveBeenCalledWith({ id: 'new', name: 'Айгерим', phone: '+7 701' });
  });

  it('keeps the form after a failed creation and forgets it when closed', async () => {
    const { onCreate, view, ...props } = sheet({
      onCreate: vi.fn(async () => Promise.reject(new Error('refused'))),
    });
    type('pos-customer-search', 'Айгерим');
    fireEvent.click(screen.getByTestId('pos-customer-create'));
    fireEvent.click(screen.getByTestId('pos-customer-save'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(onCreate).toHaveBeenCalledOnce();
    expect(screen.getByTestId('pos-customer-name')).toHaveProperty('value', 'Айгерим');
    expect(screen.getByTestId('pos-customer-save')).toHaveProperty('disabled', false);

    view.rerender(<CustomerSheet {...props} onCreate={onCreate} open={false} />);
    expect(screen.queryByTestId('pos-customer-panel')).toBeNull();
    view.rerender(<CustomerSheet {...props} onCreate={onCreate} open />);
    expect(screen.getByTestId('pos-customer-search')).toHaveProperty('value', '');
  });

  it('shows the chosen customer with a remove button', () => {
    const { onClear } = sheet({ current: aigerim });
    expect(screen.getByTestId('pos-customer-panel').textContent).toContain('+7 701 000 00 00');
    fireEvent.click(screen.getByText(copy.customer.clear));
    expect(onClear).toHaveBeenCalledOnce();
  });
});
