import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClosedShiftSummary, Warehouse } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { type RegisterBinding } from '../environment';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import { ShiftOpenScreen, canOpenShift } from './ShiftOpenScreen';

const copy = posCopyFor('ru');
const hall: Warehouse = { id: 'wh-hall', name: 'Зал', isDefault: true };
const kiosk: Warehouse = { id: 'wh-kiosk', name: 'Киоск', isDefault: false };

function Typed({ summary = null }: { summary?: ClosedShiftSummary | null }) {
  const [openingCash, setOpeningCash] = useState('0');
  return (
    <ShiftOpenScreen
      copy={copy}
      warehouses={[hall]}
      boundPointMissing={false}
      boundPointName=""
      warehouseId="wh-hall"
      openingCash={openingCash}
      busy={false}
      closedSummary={summary}
      loadFailed={false}
      warehousesFailed={false}
      onWarehouse={() => {}}
      onOpeningCash={setOpeningCash}
      onSubmit={() => {}}
      onRetry={() => {}}
    />
  );
}

function press(keys: string[]) {
  for (const key of keys) {
    const label = key === '⌫' ? 'backspace' : key;
    fireEvent.click(screen.getByRole('button', { name: label }));
  }
}

afterEach(cleanup);

describe('the opening cash keypad', () => {
  it.each([
    [['5', '0', '0', '⌫'], 50],
    [['5', '0', '0', 'C'], 0],
    [Array<string>(10).fill('9'), 999_999_999],
    [['00'], 0],
    [['1', '00', '0'], 1000],
    [['7', '⌫', '⌫'], 0],
  ])('%j shows %i', (keys, amount) => {
    render(<Typed />);
    press(keys);
    expect(screen.getByTestId('pos-opening-cash').textContent).toBe(formatMoney(amount));
  });
});

describe('the closed shift summary', () => {
  it.each([
    [-1500, 48_500, 'warn'],
    [0, 50_000, 'ok'],
  ])('with the difference %i shows the counted %i in the %s tone', (difference, counted, tone) => {
    render(<Typed summary={{ totals: { expectedCash: 50_000 }, difference }} />);
    const tile = (id: string) => within(screen.getByTestId(id)).getByRole('definition');
    expect(screen.getByText(copy.shift.closed)).toBeDefined();
    expect(tile('pos-closed-expected').textContent).toBe(formatMoney(50_000));
    expect(tile('pos-closed-counted').textContent).toBe(formatMoney(counted));
    expect(tile('pos-closed-difference').textContent).toBe(formatMoney(difference));
    expect(tile('pos-closed-difference').dataset.tone).toBe(tone);
  });
});

it.each([
  [{ busy: false, warehouseId: 'wh', boundPointMissing: false, loadFailed: false }, true],
  [{ busy: true, warehouseId: 'wh', boundPointMissing: false, loadFailed: false }, false],
  [{ busy: false, warehouseId: '', boundPointMissing: false, loadFailed: false }, false],
  [{ busy: false, warehouseId: 'wh', boundPointMissing: true, loadFailed: false }, false],
  [{ busy: false, warehouseId: 'wh', boundPointMissing: false, loadFailed: true }, false],
])('the shift can be opened with %j: %s', (props, expected) => {
  expect(canOpenShift(props)).toBe(expected);
});

function workspaceWith(register: RegisterBinding | null) {
  const api = {
    fetchShiftState: vi.fn(async () => ({ shift: null, expired: false })),
    fetchRegisterWarehouses: vi.fn(async () => [hall, kiosk]),
    fetchParkedReceipts: vi.fn(async () => []),
    openShift: vi.fn(async () => ({ id: 'sh1', warehouseId: 'wh-hall', openedAt: '' })),
  };
  const environment = testEnvironment({ api, register });
  renderWorkspace(environment);
  return api;
}

describe('opening a shift in the workspace', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it('sends the warehouse chosen and the cash typed on the keypad', async () => {
    const api = workspaceWith(null);
    await screen.findByTestId('pos-shift-opening');
    fireEvent.click(screen.getByRole('button', { name: 'Киоск' }));
    press(['1', '5', '00', '0']);
    fireEvent.click(screen.getByTestId('pos-shift-open'));
    await screen.findByTestId('pos-screen-sale');
    expect(api.openShift).toHaveBeenCalledWith({ warehouseId: 'wh-kiosk', openingCash: 15_000 });
  });

  it('keeps the button disabled and sends nothing when the bound point is missing', async () => {
    const api = workspaceWith({ warehouseId: 'wh-gone', pointName: 'Склад №9' });
    await screen.findByTestId('pos-shift-opening');
    expect(screen.getByTestId('pos-register-point-missing').textContent).toContain('Склад №9');
    expect(screen.queryAllByTestId('pos-shift-warehouse')).toHaveLength(0);
    const open = screen.getByTestId('pos-shift-open');
    expect(open).toHaveProperty('disabled', true);
    await act(async () => fireEvent.click(open));
    expect(api.openShift).not.toHaveBeenCalled();
  });
});
