// A money step the stand-in back office holds: once it has run about a second
// its own screen or sheet says what it waits for, and the line goes with the answer.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { signedInTill, standInForFile } from '../../testing/backoffice/standInSession.fixture';
import { createPosApi } from '../api/posApi';
import { posCopyFor } from '../i18n';
import { PosEnvironmentProvider } from './environment';
import { PosWorkspace } from './PosWorkspace';
import { testEnvironment } from './testing/workspace.fixture';

const copy = posCopyFor('ru');
const standIn = standInForFile();

afterEach(async () => {
  cleanup();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
  await standIn.backoffice.control.clearFaults();
  await standIn.backoffice.control.release();
});

/** The workspace over the stand-in, a shift open in the hall, on the sale screen. */
async function openWorkspace() {
  await standIn.backoffice.control.reset('demo');
  const till = await signedInTill(standIn.backoffice);
  const api = createPosApi(till.transport);
  await api.openShift({ warehouseId: 'wh-hall', openingCash: 10000 });
  render(
    <PosEnvironmentProvider value={{ ...testEnvironment({ api }), transport: till.transport }}>
      <PosWorkspace />
    </PosEnvironmentProvider>,
  );
  await screen.findByTestId('pos-screen-sale', {}, { timeout: 10_000 });
}

const header = () => within(screen.getByTestId('pos-header'));

/** Puts the shelf's first product on the receipt and opens the payment screen. */
async function payment() {
  fireEvent.click((await screen.findAllByTestId('pos-shelf-tile', {}, { timeout: 10_000 }))[0]);
  await vi.waitFor(() => expect(screen.getByTestId('pos-pay')).toHaveProperty('disabled', false));
  fireEvent.click(screen.getByTestId('pos-pay'));
  await screen.findByTestId('pos-payment');
  await vi.waitFor(() =>
    expect(screen.getAllByTestId('pos-payment-method').length).toBeGreaterThan(0),
  );
}

it.each([
  {
    step: 'a cash movement',
    route: '/pos/cash',
    text: copy.wait.cash,
    start: async () => {
      fireEvent.click(header().getByTestId('pos-cash-open'));
      await screen.findByTestId('pos-cash-panel');
      fireEvent.change(screen.getByTestId('pos-cash-amount'), { target: { value: '500' } });
      fireEvent.change(screen.getByTestId('pos-cash-reason'), { target: { value: 'Размен' } });
      fireEvent.click(screen.getByTestId('pos-cash-submit'));
    },
    answered: () => screen.findByTestId('pos-cash-movement', {}, { timeout: 10_000 }),
  },
  {
    step: 'a return',
    route: '/pos/returns',
    text: copy.wait.return,
    start: async () => {
      fireEvent.click(header().getByTestId('pos-returns-open'));
      fireEvent.change(await screen.findByTestId('pos-return-search'), {
        target: { value: '102' },
      });
      fireEvent.click(
        (await screen.findAllByTestId('pos-return-sale', {}, { timeout: 10_000 }))[0],
      );
      fireEvent.click((await screen.findAllByTestId('pos-return-plus-prd-shirt'))[0]);
      fireEvent.click(screen.getByTestId('pos-return-submit'));
    },
    answered: () => screen.findByTestId('pos-return-done', {}, { timeout: 10_000 }),
  },
  {
    step: "the shift's close",
    route: '/pos/shifts/*/close',
    text: copy.wait.close,
    start: async () => {
      fireEvent.click(header().getByText(copy.shift.close));
      await screen.findByTestId('pos-shift-close');
      await vi.waitFor(() =>
        expect(screen.getByTestId('pos-close-shift')).toHaveProperty('disabled', false),
      );
      fireEvent.click(screen.getByTestId('pos-close-shift'));
    },
    answered: () => screen.findByTestId('pos-closed-summary', {}, { timeout: 10_000 }),
  },
  {
    step: "a provider payment's start",
    route: '/pos/payments/provider',
    text: copy.wait.providerStart,
    start: async () => {
      await payment();
      const qr = screen
        .getAllByTestId('pos-payment-method')
        .find((button) => button.dataset.provider === 'true');
      fireEvent.click(qr!);
    },
    answered: () => screen.findByTestId('pos-qr-panel', {}, { timeout: 10_000 }),
  },
])('$step held by the back office says what it waits for until it is answered', async (entry) => {
  await openWorkspace();
  const { control } = standIn.backoffice;
  const hold = await control.addFault({ mode: 'hold', method: 'POST', route: entry.route });
  await entry.start();
  await vi.waitFor(async () => expect(await control.held()).toHaveLength(1), { timeout: 10_000 });
  const note = await screen.findByTestId('pos-step-wait', {}, { timeout: 10_000 });
  expect(note.textContent).toBe(entry.text);
  expect(note.getAttribute('role')).toBe('status');

  await control.removeFault(hold.id);
  await control.release(hold.id);
  await entry.answered();
  expect(screen.queryByTestId('pos-step-wait')).toBeNull();
});
