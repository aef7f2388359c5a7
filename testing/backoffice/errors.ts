import type { ApiErrorBody, PosErrorCode, TenantOption } from '../../interface/api/wire';

/** A refusal: the status and the JSON body the back office answers with. */
export class Refusal extends Error {
  constructor(
    readonly status: number,
    readonly body: ApiErrorBody & Record<string, unknown>,
  ) {
    super(typeof body.message === 'string' ? body.message : `refused with ${status}`);
  }
}

export function refuse(status: number, message: string, code?: string): never {
  throw new Refusal(status, code === undefined ? { message } : { message, code });
}

/** One of the lower-case codes the till shows in its own words. */
export function refuseWith(status: number, code: PosErrorCode, message: string): never {
  refuse(status, message, code);
}

export function chooseTenant(tenants: TenantOption[]): never {
  throw new Refusal(409, {
    message: 'Телефон найден в нескольких компаниях',
    code: 'POS_LOGIN_CHOOSE_TENANT',
    tenants,
  });
}

export function pairingRevoked(status: 404 | 409): never {
  refuse(status, 'Касса отключена в кабинете', 'POS_PAIRING_REVOKED');
}

/** A malformed request: the body or a query does not have the shape the call takes. */
export function badRequest(message: string): never {
  refuse(400, message, 'bad_request');
}
