// Pairing, images, refusals and encodings as the stand-in back office sees them.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startBackoffice, type Backoffice } from '../../testing/backoffice/server';
import { ApiError } from './errors';
import { checkPairing, loadPairing, pairRegister } from './pairing';
import { createPosApi } from './posApi';
import { signedInTransport, testDevice } from '../../testing/backoffice/standInSession.fixture';
import { resolveImageFetch } from './transport';

const device = testDevice;

let backoffice: Backoffice;

beforeAll(async () => {
  backoffice = await startBackoffice({ seed: 'demo' });
});
afterAll(() => backoffice.close());
beforeEach(async () => {
  await backoffice.control.reset('demo');
});
afterEach(() => {
  localStorage.clear();
});

async function signedInApi() {
  const transport = await signedInTransport(backoffice);
  return { transport, api: createPosApi(transport) };
}

const lastRequest = async () => (await backoffice.control.requests()).at(-1)!;

describe('pairing', () => {
  it('pairs with a code, then takes a renamed point from a check and keeps its token', async () => {
    const paired = await pairRegister(
      backoffice.baseUrl,
      backoffice.seedInfo().pairingCode,
      device,
    );
    expect(paired).toMatchObject({ registerName: 'Касса у окна', token: expect.any(String) });
    expect(paired.token).not.toBe('');

    await backoffice.control.renameWarehouse(paired.pointId, 'Зал у окна');
    expect(await checkPairing(backoffice.baseUrl, paired, device.id)).toBe('ok');
    expect(await loadPairing()).toEqual({ ...paired, pointName: 'Зал у окна' });
  });

  it.each([404, 409] as const)('finds a register revoked with %i revoked', async (status) => {
    const paired = await pairRegister(
      backoffice.baseUrl,
      backoffice.seedInfo().pairingCode,
      device,
    );
    await backoffice.control.revokeRegister(paired.registerId, { status });
    expect(await checkPairing(backoffice.baseUrl, paired, device.id)).toBe('revoked');
    expect(await loadPairing()).toEqual(paired);
  });
});

describe('the workspace calls', () => {
  it('send queries form-encoded and path parameters escaped, as the back office reads them', async () => {
    const { api } = await signedInApi();
    const found = await api.fetchPosProducts('ручка синяя', 'wh-hall');
    expect(found.map((product) => product.sku)).toHaveLength(1);
    expect((await lastRequest()).query).toBe(
      `query=${encodeURIComponent('ручка')}+${encodeURIComponent('синяя')}&warehouseId=wh-hall`,
    );

    await expect(api.fetchProviderPayment('no such/payment')).rejects.toMatchObject({
      status: 404,
    });
    expect((await lastRequest()).path).toBe('/api/v1/pos/payments/provider/no%20such%2Fpayment');
  });

  it('take an HTML error page as its text', async () => {
    const { api } = await signedInApi();
    await backoffice.control.addFault({ mode: 'refuse', status: 502, bodyKind: 'html' });
    const failure = await api.fetchRegisterWarehouses().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).message).toMatch(/^<html>.*<h1>502<\/h1>.*<\/html>$/);
  });

  it('fetch product images with no header of their own', async () => {
    const { api } = await signedInApi();
    const [product] = (await api.fetchPosProducts('', 'wh-hall')).filter((p) => p.imageUrl);
    const fetch = await resolveImageFetch();
    const image = await fetch(`${backoffice.origin}${product.imageUrl}`);
    expect(image.status).toBe(200);
    expect(image.headers.get('content-type')).toBe('image/png');
    const { headers } = await lastRequest();
    expect(Object.keys(headers)).not.toContain('authorization');
    expect(Object.keys(headers)).not.toContain('x-store-id');
    expect(Object.keys(headers)).not.toContain('content-type');
  });
});
