import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { Warehouse } from '../api/wire';
import { posCopyFor } from '../i18n';
import {
  PosEnvironmentProvider,
  SessionHolder,
  type PosEnvironment,
  type RegisterBinding,
} from './environment';
import { renderWorkspace, testEnvironment } from './testing/workspace.fixture';
import { PosWorkspace } from './PosWorkspace';
import { useWorkspaceController } from './workspaceController';
import { StepTracker } from './steps';

const copy = posCopyFor('ru');

const hall: Warehouse = { id: 'wh-hall', name: 'Зал', isDefault: false };
const store: Warehouse = { id: 'wh-store', name: 'Склад', isDefault: true };
const kiosk: Warehouse = { id: 'wh-kiosk', name: 'Киоск', isDefault: false };

interface Answers {
  shiftState?: () => Promise<unknown>;
  warehouses?: () => Promise<unknown>;
  openShift?: () => Promise<unknown>;
}

function environmentWith(answers: Answers, register: RegisterBinding | null = null) {
  const api = {
    fetchShiftState: vi.fn(answers.shiftState ?? (async () => ({ shift: null, expired: false }))),
    fetchRegisterWarehouses: vi.fn(answers.warehouses ?? (async () => [hall, store])),
    fetchParkedReceipts: vi.fn(async () => []),
    openShift: vi.fn(
      answers.openShift ?? (async () => ({ id: 'sh1', warehouseId: 'wh-store', openedAt: '' })),
    ),
  };
  const environment = testEnvironment({ api, register });
  return { api, environment };
}

async function show(environment: PosEnvironment) {
  renderWorkspace(environment);
  await screen.findByTestId('pos-shift-opening');
}

function chosenWarehouse(): string | null {
  const pressed = screen
    .queryAllByTestId('pos-shift-warehouse')
    .filter((button) => button.getAttribute('aria-pressed') === 'true');
  return pressed.length === 1 ? pressed[0].getAttribute('data-warehouse-id') : null;
}

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

describe('the first load', () => {
  it.each([
    ['the default warehouse', [hall, store], null, 'wh-store'],
    ['the first without a default', [hall, kiosk], null, 'wh-hall'],
    ['the bound point over the default', [hall, store, kiosk], 'wh-kiosk', 'wh-kiosk'],
  ])('without a shift chooses %s', async (_, warehouses, bound, chosen) => {
    const register = bound ? { warehouseId: bound, pointName: 'Киоск' } : null;
    const { environment } = environmentWith({ warehouses: async () => warehouses }, register);
    await show(environment);
    if (bound) {
      // The bound point is the only one offered.
      expect(screen.getByTestId('pos-single-warehouse').textContent).toBe('Киоск');
    } else {
      expect(chosenWarehouse()).toBe(chosen);
    }
    expect(screen.getByTestId('pos-shift-open')).toHaveProperty('disabled', false);
  });

  it.each([
    ['refused', new ApiError(503, { message: 'Склад на обслуживании' }), 'Склад на обслуживании'],
    ['dropped without an answer', new Error('Empty reply from server'), copy.errors.loadFailed],
  ])(
    'says so when only the warehouse list was %s, and its retry loads it',
    async (_, failure, shown) => {
      let fail = true;
      const { api, environment } = environmentWith({
        warehouses: async () => {
          if (fail) throw failure;
          return [hall];
        },
      });
      await show(environment);
      expect(screen.getByTestId('pos-error-line').textContent).toBe(shown);
      expect(screen.getByTestId('pos-warehouses-failed').textContent).toBe(copy.errors.loadFailed);
      expect(screen.queryByText(copy.shift.noWarehouses)).toBeNull();
      expect(screen.getByTestId('pos-shift-open')).toHaveProperty('disabled', true);

      fail = false;
      fireEvent.click(screen.getByTestId('pos-load-retry'));
      expect((await screen.findByTestId('pos-single-warehouse')).textContent).toBe('Зал');
      expect(api.fetchRegisterWarehouses).toHaveBeenCalledTimes(2);
      expect(screen.queryByTestId('pos-load-retry')).toBeNull();
      expect(screen.queryByTestId('pos-error-line')).toBeNull();
      expect(screen.getByTestId('pos-shift-open')).toHaveProperty('disabled', false);
    },
  );

  it('with a shift open keeps a failed warehouse list quiet: only the opening screen needs it', async () => {
    const { environment } = environmentWith({
      shiftState: async () => ({
        shift: { id: 'sh1', warehouseId: 'wh-store', openedAt: '' },
        expired: false,
      }),
      warehouses: async () => Promise.reject(new TypeError('fetch failed')),
    });
    renderWorkspace(environment);
    expect(await screen.findByTestId('pos-screen-sale')).toBeDefined();
    expect(screen.queryByTestId('pos-error-line')).toBeNull();
  });

  it('after a failed load keeps the open button disabled and offers a retry that loads again', async () => {
    let fail = true;
    const { api, environment } = environmentWith({
      shiftState: async () => {
        if (fail) throw new TypeError('Failed to fetch');
        return { shift: null, expired: false };
      },
    });
    await show(environment);
    expect(screen.getByTestId('pos-error-line').textContent).toBe(copy.errors.loadFailed);
    expect(screen.getByTestId('pos-shift-open')).toHaveProperty('disabled', true);

    fail = false;
    fireEvent.click(screen.getByTestId('pos-load-retry'));
    await screen.findByTestId('pos-shift-open');
    expect(screen.queryByTestId('pos-load-retry')).toBeNull();
    expect(api.fetchShiftState).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId('pos-error-line')).toBeNull();
    expect(screen.getByTestId('pos-shift-open')).toHaveProperty('disabled', false);
  });

  it('with an open shift at the payment address shows the sale screen', async () => {
    window.history.replaceState(null, '', '/#/ru/pos/payment');
    const { environment } = environmentWith({
      shiftState: async () => ({
        shift: { id: 'sh1', warehouseId: 'wh-store', openedAt: '' },
        expired: false,
      }),
    });
    render(
      <PosEnvironmentProvider value={environment}>
        <PosWorkspace />
      </PosEnvironmentProvider>,
    );
    expect(await screen.findByTestId('pos-screen-sale')).toBeDefined();
  });
});

describe('opening a shift', () => {
  it('sends one request for two presses and moves to the sale screen', async () => {
    let answer!: (shift: unknown) => void;
    const { api, environment } = environmentWith({
      openShift: () => new Promise((resolve) => (answer = resolve)),
    });
    await show(environment);
    const open = screen.getByTestId('pos-shift-open');
    fireEvent.click(open);
    fireEvent.click(open);
    expect(api.openShift).toHaveBeenCalledTimes(1);
    expect(api.openShift).toHaveBeenCalledWith({ warehouseId: 'wh-store', openingCash: 0 });
    await act(async () => answer({ id: 'sh1', warehouseId: 'wh-store', openedAt: '' }));
    expect(await screen.findByTestId('pos-screen-sale')).toBeDefined();
  });
});

describe('screen changes', () => {
  it('push an entry only when the address changes, and back moves decode with the guard', async () => {
    const { environment } = environmentWith({
      shiftState: async () => ({
        shift: { id: 'sh1', warehouseId: 'wh-store', openedAt: '' },
        expired: false,
      }),
    });
    const { result } = renderHook(() => useWorkspaceController(environment));
    await vi.waitFor(() => expect(result.current.state.loading).toBe(false));
    expect(result.current.state.screen).toBe('sale');
    const entries = window.history.length;

    act(() => result.current.goTo('return'));
    expect(window.location.hash).toBe('#/ru/pos/return');
    act(() => result.current.goTo('close'));
    act(() => result.current.goTo('close'));
    expect(window.history.length).toBe(entries + 2);
    expect(window.history.state).toEqual({ posScreen: 'close' });

    // Back to the returns address, forward to closing without shift totals: sale.
    act(() => window.history.back());
    await vi.waitFor(() => expect(result.current.state.screen).toBe('return'));
    act(() => window.history.forward());
    await vi.waitFor(() => expect(result.current.state.screen).toBe('sale'));
  });
});

describe('StepTracker', () => {
  it('stays busy until the last running step ends', async () => {
    const views: unknown[] = [];
    const tracker = new StepTracker((view) => views.push(view));
    let endFirst!: () => void;
    const first = tracker.run('other', () => new Promise<void>((done) => (endFirst = done)));
    const second = tracker.run('other', async () => 'searched');
    expect(await second).toEqual({ started: true, value: 'searched' });
    expect(tracker.current().busy).toBe(true);
    endFirst();
    await first;
    expect(tracker.current().busy).toBe(false);
    expect(views).toEqual([
      { busy: true, inFlight: false, running: ['other'] },
      { busy: false, inFlight: false, running: [] },
    ]);
  });

  it('refuses a step that must not overlap while another such runs, and ends a failed one', async () => {
    const tracker = new StepTracker();
    let endSale!: () => void;
    const sale = tracker.run('confirmSale', () => new Promise<void>((done) => (endSale = done)));
    expect(tracker.current()).toEqual({ busy: true, inFlight: true, running: ['confirmSale'] });
    const park = vi.fn(async () => {});
    expect(await tracker.run('park', park)).toEqual({ started: false });
    expect(await tracker.run('confirmSale', park)).toEqual({ started: false });
    expect(park).not.toHaveBeenCalled();
    expect(tracker.hold('providerPayment')).not.toBeNull();
    endSale();
    await sale;
    await expect(
      tracker.run('openShift', async () => Promise.reject(new Error('refused'))),
    ).rejects.toThrow('refused');
    expect(tracker.current()).toEqual({ busy: false, inFlight: true, running: [] });
  });

  it('holds a provider payment in flight until its release, which works once', () => {
    const tracker = new StepTracker();
    const release = tracker.hold('providerPayment')!;
    const other = tracker.hold('providerPayment')!;
    expect(tracker.current()).toEqual({ busy: false, inFlight: true, running: [] });
    release();
    release();
    expect(tracker.current().inFlight).toBe(true);
    other();
    expect(tracker.current().inFlight).toBe(false);
  });
});

describe('SessionHolder', () => {
  const session = {
    accessToken: 'a1',
    refreshToken: 'r1',
    user: { id: 'u1', tenantId: 't1', email: 'e' },
    tenantId: 't1',
    storeId: 's1',
    storeName: '',
    cashierName: 'e',
    phone: '',
    signedInAt: '',
  };

  it('keeps renewed tokens through redraws until another session is handed over', () => {
    const holder = new SessionHolder(session);
    holder.renew('a2', 'r2');
    holder.follow(session);
    expect(holder.current()).toMatchObject({
      accessToken: 'a2',
      refreshToken: 'r2',
      storeId: 's1',
    });
    const next = { ...session, accessToken: 'a3' };
    holder.follow(next);
    expect(holder.current()).toBe(next);
  });
});

describe('the receipt while it is being paid', () => {
  it('refuses every change of the receipt and "Назад" until the answer has come', async () => {
    let answer!: (sale: unknown) => void;
    const shift = { id: 'sh1', warehouseId: 'wh-store', openedAt: '' };
    const api = {
      fetchShiftState: vi.fn(async () => ({ shift, expired: false })),
      fetchRegisterWarehouses: vi.fn(async () => [store]),
      fetchParkedReceipts: vi.fn(async () => []),
      fetchRegisterPayments: vi.fn(async () => ({
        groups: [
          { id: 'g', methods: [{ id: 'cash', title: '', kind: 'cash', fiscalKind: 'cash' }] },
        ],
      })),
      searchPosProducts: vi.fn(async () => []),
      createPosSale: vi.fn(() => new Promise((resolve) => (answer = resolve))),
    };
    const environment = testEnvironment({ api });
    const { result } = renderHook(() => useWorkspaceController(environment), {
      wrapper: ({ children }) => (
        <PosEnvironmentProvider value={environment}>{children}</PosEnvironmentProvider>
      ),
    });
    await vi.waitFor(() => expect(result.current.state.shift).not.toBeNull());
    const tea = {
      productId: 'tea',
      title: 'Чай',
      sku: 'T',
      price: 500,
      quantity: 1,
      imageUrl: null,
    };
    act(() => result.current.update({ cart: [tea] }));
    await act(async () => result.current.payment.beginPayment());
    await vi.waitFor(() => expect(result.current.state.paymentGroups).not.toBeNull());
    let confirmed!: Promise<unknown>;
    act(() => {
      confirmed = result.current.payment.confirmSale();
    });
    await vi.waitFor(() => expect(api.createPosSale).toHaveBeenCalledOnce());

    const goBack = vi.fn();
    const clear = vi.fn();
    act(() => result.current.amountChange(goBack)());
    act(() => result.current.receiptChange(clear)());
    expect(goBack).not.toHaveBeenCalled();
    expect(clear).not.toHaveBeenCalled();
    expect(result.current.state.error).toBe(copy.payment.receiptLocked);
    expect(result.current.receiptPaying).toBe(true);

    await act(async () => {
      answer({ sale: { id: 's1', receiptNumber: 1 }, change: 0 });
      await confirmed;
    });
    expect(result.current.state).toMatchObject({ screen: 'done', cart: [] });
    act(() => result.current.receiptChange(clear)());
    expect(clear).toHaveBeenCalledOnce();
  });
});
