// @vitest-environment jsdom
/// <reference types="vite/client" />
// The till's own client code against the stand-in: every request it makes on the road of a
// shift is taken, so the stand-in's refusals catch faults and never the client's normal work.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loginCashier } from '../../interface/login/login';
import { checkPairing, pairRegister } from '../../interface/api/pairing';
import {
  createPosApi,
  fetchReleases,
  fetchUpdateCheck,
  reportUpdateResult,
} from '../../interface/api/posApi';
import { loadSession, type PosSession } from '../../interface/api/session';
import { createTransport } from '../../interface/api/transport';
import type { PosSaleRequest } from '../../interface/api/wire';
import { describeDevice } from '../../interface/shell/device';
import { formatPhone } from '../../interface/shell/format';
import { useBackoffice } from './testkit';

vi.mock('../../interface/shell/commands', () => ({
  openMainWindow: vi.fn(async () => {}),
  openLoginWindow: vi.fn(async () => {}),
}));

const world = useBackoffice();

afterEach(() => localStorage.clear());

describe('the till’s own requests', () => {
  it('pair, check, sign in, sell, park, take a QR payment and ask for updates', async () => {
    const baseUrl = world.backoffice.baseUrl;
    const device = await describeDevice(' Касса у окна ');
    const pairing = await pairRegister(baseUrl, world.seed.pairingCode, device);
    expect(await checkPairing(baseUrl, pairing, device.id)).toBe('ok');

    // The telephone as the field shows the digits typed into it.
    const phone = formatPhone('7011112233');
    const outcome = await loginCashier({
      settings: { serverUrl: baseUrl, deviceName: ' Касса у окна ' },
      pairing,
      phone,
      password: world.seed.cashier.password,
      tenantId: '',
    });
    expect(outcome).toEqual({ kind: 'signed-in' });

    let session = (await loadSession())!;
    const transport = createTransport({
      baseUrl: () => baseUrl,
      session: () => session,
      onTokensRefreshed: (accessToken, refreshToken) => {
        session = { ...session, accessToken, refreshToken } satisfies PosSession;
      },
      onSessionLost: () => {},
    });
    const api = createPosApi(transport);
    const shift = await api.openShift({ warehouseId: pairing.pointId, openingCash: 0 });

    // A sale as the payment screen builds it: every kind above 0 in order, the chosen
    // customer with both members, a discount with its trimmed reason.
    const sale: PosSaleRequest = {
      items: [{ productId: 'prd-bread', quantity: 3 }],
      payments: [
        { kind: 'cash', amount: 200 },
        { kind: 'card', amount: 200 },
        { kind: 'mobile', amount: 200 },
      ],
      cashTendered: 500,
      customerId: 'cst-bekzat',
      customer: { name: 'Бекзат', phone: '+7 705 123 45 67' },
      discount: { kind: 'amount', value: 150, reason: 'Акция' },
      idempotencyKey: `${shift.id}:${Date.now()}:1`,
    };
    expect((await api.createPosSale(sale)).change).toBe(300);

    await api.parkPosReceipt({ items: [{ productId: 'prd-tea', quantity: 1 }], label: 'Чай' });
    const [parked] = await api.fetchParkedReceipts();
    expect((await api.resumeParkedReceipt(parked.id)).items).toHaveLength(1);

    const payment = await api.startProviderPayment({
      items: [{ productId: 'prd-milk', quantity: 1 }],
      methodId: 'pm-qr',
      customerId: 'cst-bekzat',
      customer: { name: 'Бекзат' },
    });
    await api.cancelProviderPayment(payment.paymentId);

    expect(
      await fetchUpdateCheck(transport, device, 'stable', { size: 0, oldestAt: null }),
    ).toEqual({ action: 'none', mandatory: false });
    expect(await fetchReleases(transport, 'windows', 'stable')).not.toHaveLength(0);
    await reportUpdateResult(transport, {
      deviceId: device.id,
      fromBuild: 2,
      toBuild: 3,
      action: 'update',
      result: 'installed',
      error: null,
    });
    expect(await world.backoffice.control.updateReports()).toHaveLength(1);
  });
});
