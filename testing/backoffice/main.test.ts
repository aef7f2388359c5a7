// The stand-in as `npm run backoffice` starts it for the demo and for a person
// at the keyboard: a QR payment waits for the control's "paid" call (the line
// the demo prints), however often the till asks after it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ProviderPayment } from '../../interface/api/wire';
import { startFromCommandLine, type StandInProcess } from './commandLine';
import { BackofficeControl } from './control';
import type { Backoffice } from './server';
import { Till } from './testkit';

describe('the stand-in started by hand', () => {
  let standIn: StandInProcess | undefined;
  const printed = (key: string) => standIn!.printed.get(key)!;

  beforeAll(async () => {
    standIn = await startFromCommandLine();
  });
  afterAll(async () => {
    await standIn?.stop();
  });

  it('keeps a QR payment waiting until the printed control line pays it', async () => {
    const control = new BackofficeControl(new URL(printed('control')).origin);
    const { seedInfo, baseUrl } = await control.info();
    expect(baseUrl).toBe(printed('base url'));
    const till = new Till({ backoffice: { baseUrl, control } as Backoffice, seed: seedInfo });
    await till.signIn();
    await till.openShift();

    const started = await till.post<ProviderPayment>('/pos/payments/provider', {
      items: [{ productId: 'prd-milk', quantity: 1 }],
      methodId: 'pm-qr',
    });
    expect(started.status).toBe(201);
    const poll = async () =>
      (await till.get<ProviderPayment>(`/pos/payments/provider/${started.body.paymentId}`)).body
        .paid;
    const polls = [];
    for (let time = 0; time < 5; time += 1) polls.push(await poll());
    expect(polls).toEqual([false, false, false, false, false]);

    // The demo's "QR payment paid" line: POST <control>/provider-payments/<id>/paid.
    const paid = await fetch(
      `${printed('control').replace(/\/$/, '')}/provider-payments/${started.body.paymentId}/paid`,
      { method: 'POST' },
    );
    expect(paid.status).toBe(200);
    expect(await poll()).toBe(true);
  });
});
