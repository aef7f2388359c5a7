import type { PaymentGroup, UpdateCheck } from '../../interface/api/wire';
import { closeShiftRecord, shiftTotals, type ApiAnswer } from './context';
import type { FaultSpec, LoggedRequest, StateView } from './control';
import { badRequest, refuse } from './errors';
import type { FaultBoard } from './faults';
import { Router, type Params } from './router';
import { newPairingCode, type BackofficeState, type ReleaseRecord, type SeedInfo } from './state';
import { isObject, parseJsonBody } from './validate';

export interface ControlContext {
  state(): BackofficeState;
  reset(seed: string): SeedInfo;
  faults: FaultBoard;
  log: LoggedRequest[];
  baseUrl(): string;
}

export interface ControlRequest {
  params: Params;
  query: URLSearchParams;
  rawBody: string;
  context: ControlContext;
}

type ControlHandler = (request: ControlRequest) => ApiAnswer;

const done = (body: unknown = { ok: true }): ApiAnswer => ({ status: 200, body });

function body(request: ControlRequest): Record<string, unknown> {
  if (request.rawBody.trim() === '') return {};
  const value = parseJsonBody(request.rawBody);
  if (!isObject(value)) badRequest('The body must be a JSON object');
  return value;
}

export function controlRouter(): Router<ControlHandler> {
  const router = new Router<ControlHandler>();
  router
    .add('POST', '/reset', (request) => {
      const seed = body(request).seed ?? 'demo';
      if (typeof seed !== 'string') badRequest('"seed" must be a text');
      try {
        return done(request.context.reset(seed));
      } catch (error) {
        badRequest((error as Error).message);
      }
    })
    .add('GET', '/info', ({ context }) =>
      done({ seedInfo: context.state().seedInfo, baseUrl: context.baseUrl() }),
    )
    .add('GET', '/requests', ({ context }) => done(context.log))
    .add('DELETE', '/requests', ({ context }) => {
      context.log.length = 0;
      return done();
    })
    .add('GET', '/faults', ({ context }) => done(context.faults.list()))
    .add('POST', '/faults', (request) => {
      try {
        return done(request.context.faults.add(body(request) as unknown as FaultSpec));
      } catch (error) {
        badRequest((error as Error).message);
      }
    })
    .add('DELETE', '/faults', ({ context }) => {
      context.faults.clear();
      return done();
    })
    .add('DELETE', '/faults/{id}', ({ context, params }) => {
      if (!context.faults.remove(params.id)) refuse(404, 'No such fault');
      return done();
    })
    .add('GET', '/held', ({ context }) => done(context.faults.heldRequests()))
    .add('POST', '/held/release', (request) => {
      const faultId = body(request).faultId;
      return done({
        released: request.context.faults.release(typeof faultId === 'string' ? faultId : undefined),
      });
    })
    .add('POST', '/tokens/expire', ({ context }) => {
      const now = Date.now();
      let expired = 0;
      for (const session of context.state().sessions) {
        if (session.active && session.accessExpiresAt > now) {
          session.accessExpiresAt = now;
          expired += 1;
        }
      }
      return done({ expired });
    })
    .add('POST', '/settings', (request) => {
      const state = request.context.state();
      const settings = body(request);
      if (settings.accessTokenTtlMs !== undefined) {
        if (typeof settings.accessTokenTtlMs !== 'number' || settings.accessTokenTtlMs < 0) {
          badRequest('"accessTokenTtlMs" must be a number of at least 0');
        }
        state.accessTokenTtlMs = settings.accessTokenTtlMs;
      }
      if (settings.providerPaidAfterPolls !== undefined) {
        const polls = settings.providerPaidAfterPolls;
        if (polls !== null && !(Number.isInteger(polls) && (polls as number) >= 0)) {
          badRequest('"providerPaidAfterPolls" must be a count or null');
        }
        state.providerPaidAfterPolls = polls as number | null;
      }
      return done({
        accessTokenTtlMs: state.accessTokenTtlMs,
        providerPaidAfterPolls: state.providerPaidAfterPolls,
      });
    })
    .add('POST', '/pairing-codes', (request) => {
      const state = request.context.state();
      const options = body(request);
      const pointId = options.pointId ?? 'wh-hall';
      const point = typeof pointId === 'string' ? state.warehouses.get(pointId) : undefined;
      if (!point) refuse(404, 'No such point of sale');
      const code = newPairingCode(state);
      state.pairingCodes.set(code, {
        code,
        storeId: point.storeId,
        pointId: point.id,
        omitToken: options.omitToken === true,
      });
      return done({ code });
    })
    .add('POST', '/registers/{id}/revoke', (request) => {
      const state = request.context.state();
      const register = state.registers.get(request.params.id);
      if (!register) refuse(404, 'No such register');
      const options = body(request);
      if (options.status !== undefined && options.status !== 404 && options.status !== 409) {
        badRequest('"status" must be 404 or 409');
      }
      register.revoked = (options.status as 404 | 409 | undefined) ?? 409;
      if (options.keepSessions !== true) {
        for (const session of state.sessions) {
          if (session.registerId === register.id) session.active = false;
        }
      }
      return done();
    })
    .add('POST', '/shifts/{id}/expire', ({ context, params }) => {
      const shift = context.state().shifts.get(params.id);
      if (!shift) refuse(404, 'No such shift');
      if (shift.closedAt !== null) refuse(409, 'The shift is closed');
      shift.forcedExpired = true;
      return done();
    })
    .add('POST', '/shifts/{id}/close', (request) => {
      const state = request.context.state();
      const shift = state.shifts.get(request.params.id);
      if (!shift) refuse(404, 'No such shift');
      if (shift.closedAt !== null) refuse(409, 'The shift is closed');
      const counted = body(request).countedCash;
      if (counted !== undefined && (typeof counted !== 'number' || !Number.isFinite(counted))) {
        badRequest('"countedCash" must be a number');
      }
      const expected = shiftTotals(state, shift).expectedCash;
      closeShiftRecord(state, shift, counted ?? expected, Date.now());
      return done();
    })
    .add('POST', '/provider-payments/{id}/paid', ({ context, params }) => {
      const payment = context.state().providerPayments.get(params.id);
      if (!payment) refuse(404, 'No such provider payment');
      if (payment.status === 'cancelled') refuse(409, 'The payment was cancelled');
      payment.status = 'paid';
      return done();
    })
    .add('PUT', '/update-check', (request) => {
      const check = body(request).check;
      if (check !== null && !isObject(check)) badRequest('"check" must be an update check or null');
      request.context.state().updateCheck = check as UpdateCheck | null;
      return done();
    })
    .add('GET', '/update-reports', ({ context }) => done(context.state().updateReports))
    .add('PUT', '/releases', (request) => {
      const releases = parseJsonBody(request.rawBody);
      if (!Array.isArray(releases)) badRequest('The body must be a list of releases');
      request.context.state().releases = releases as ReleaseRecord[];
      return done();
    })
    .add('PUT', '/warehouses/{id}/payments', (request) => {
      const warehouse = request.context.state().warehouses.get(request.params.id);
      if (!warehouse) refuse(404, 'No such warehouse');
      const groups = body(request).groups;
      if (!Array.isArray(groups)) badRequest('"groups" must be a list');
      warehouse.payments = groups as PaymentGroup[];
      return done();
    })
    .add('PATCH', '/warehouses/{id}', (request) => {
      const warehouse = request.context.state().warehouses.get(request.params.id);
      if (!warehouse) refuse(404, 'No such warehouse');
      const name = body(request).name;
      if (typeof name !== 'string') badRequest('"name" must be a text');
      warehouse.name = name;
      return done();
    })
    .add('GET', '/state', ({ context }) => done(stateView(context.state())));
  return router;
}

function stateView(state: BackofficeState): StateView {
  return {
    sales: [...state.sales.values()].map((sale) => ({
      id: sale.id,
      receiptNumber: sale.receiptNumber,
      shiftId: sale.shiftId,
      idempotencyKey: sale.idempotencyKey,
      total: sale.total,
      orderId: sale.orderId,
      payments: sale.payments.map(({ kind, amount }) => ({ kind, amount })),
      lines: sale.lines.map(({ productId, quantity, returned }) => ({
        productId,
        quantity,
        returned,
      })),
    })),
    returns: [...state.returns.values()].map((refund) => ({
      id: refund.id,
      saleId: refund.saleId,
      shiftId: refund.shiftId,
      total: refund.total,
      payments: refund.payments.map(({ kind, amount }) => ({ kind, amount })),
      reason: refund.reason,
      items: refund.items.map(({ productId, quantity }) => ({ productId, quantity })),
    })),
    shifts: [...state.shifts.values()].map((shift) => ({
      id: shift.id,
      registerId: shift.registerId,
      warehouseId: shift.warehouseId,
      closedAt: shift.closedAt === null ? null : new Date(shift.closedAt).toISOString(),
      expectedCash: shiftTotals(state, shift).expectedCash,
      countedCash: shift.countedCash,
      openingCash: shift.openingCash,
      movements: shift.movements.map(({ id, direction, amount, reason }) => ({
        id,
        direction,
        amount,
        reason,
      })),
    })),
    stock: Object.fromEntries(
      [...state.stock].map(([warehouse, counts]) => [warehouse, Object.fromEntries(counts)]),
    ),
    providerPayments: [...state.providerPayments.values()].map((payment) => ({
      paymentId: payment.paymentId,
      orderId: payment.orderId,
      status: payment.status,
      polls: payment.polls,
    })),
    parked: [...state.parked.values()].map(({ id, shiftId }) => ({ id, shiftId })),
    registers: [...state.registers.values()].map((register) => ({
      id: register.id,
      pointId: register.pointId,
      revoked: register.revoked,
    })),
    activeSessions: state.sessions.filter((session) => session.active).length,
  };
}
