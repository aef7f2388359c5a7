import type {
  Locale,
  PairingResponse,
  PosLoginResponse,
  Release,
  ThemeMode,
  TokenPair,
  UpdateCheck,
  UpdateReport,
} from '../../interface/api/wire';
import {
  authenticate,
  ok,
  refuseCredentials,
  userOf,
  type ApiRequest,
  type Handler,
} from './context';
import { badRequest, chooseTenant, pairingRevoked, refuse } from './errors';
import type { Router } from './router';
import {
  newId,
  newSecret,
  type BackofficeState,
  type RegisterRecord,
  type ReleaseRecord,
  type SessionRecord,
} from './state';
import {
  deviceDescriptor,
  isObject,
  nonEmptyText,
  objectBody,
  optionalText,
  signInPhone,
  text,
} from './validate';

/** Pairing, sign-in, token renewal, the profile, the company's settings and updates. */
export function addAccessRoutes(router: Router<Handler>): void {
  router
    .add('POST', '/pos-app/pair', pair)
    .add('POST', '/pos-app/pairing/check', checkPairing)
    .add('POST', '/auth/pos/login', signIn)
    .add('POST', '/auth/refresh', renewTokens)
    .add('GET', '/profile', readProfile)
    .add('PATCH', '/profile', patchProfile)
    .add('GET', '/tenants/{tenantId}/settings', tenantSettings)
    .add('GET', '/pos-app/updates/check', updateCheck)
    .add('GET', '/pos-app/releases', releases)
    .add('POST', '/pos-app/updates/report', updateReport);
}

function pairingAnswer(state: BackofficeState, register: RegisterRecord): PairingResponse {
  const store = state.stores.get(register.storeId);
  const point = state.warehouses.get(register.pointId);
  const tenant = store ? state.tenants.get(store.tenantId) : undefined;
  return {
    registerId: register.id,
    storeId: register.storeId,
    pointId: register.pointId,
    pointName: point?.name ?? '',
    tenantName: tenant?.name ?? '',
    registerName: register.name,
  };
}

const pair: Handler = (request) => {
  refuseCredentials(request);
  const body = objectBody(request.rawBody);
  const code = text(body, 'code');
  if (!/^\d{6}$/.test(code)) badRequest('Код состоит из шести цифр');
  const device = deviceDescriptor(body, 'device');
  const { state } = request;
  const pairing = state.pairingCodes.get(code);
  if (!pairing) refuse(404, 'Код не найден или уже использован', 'pairing_code_invalid');
  state.pairingCodes.delete(code);

  const name = device.name.trim();
  const register: RegisterRecord = {
    id: newId('reg'),
    name: name || 'Касса',
    token: pairing.omitToken ? '' : newSecret(),
    storeId: pairing.storeId,
    pointId: pairing.pointId,
    deviceId: device.id,
    pairedAt: new Date(request.now).toISOString(),
    revoked: null,
  };
  state.registers.set(register.id, register);
  const answer = pairingAnswer(state, register);
  return ok(pairing.omitToken ? answer : { ...answer, token: register.token });
};

/** The register of a pair of credentials, or the revocation the till must act on. */
function liveRegister(state: BackofficeState, registerId: string, token: string): RegisterRecord {
  const register = state.registers.get(registerId);
  if (!register) pairingRevoked(404);
  if (register.revoked !== null) pairingRevoked(register.revoked);
  // A different token means the register was paired anew elsewhere: this device is out.
  if (register.token !== token) pairingRevoked(409);
  return register;
}

/** A register answers the checks of the device it was paired on, no other. */
const checkPairing: Handler = (request) => {
  refuseCredentials(request);
  const body = objectBody(request.rawBody);
  const registerId = text(body, 'registerId');
  const token = text(body, 'token');
  const deviceId = nonEmptyText(body, 'deviceId');
  const register = liveRegister(request.state, registerId, token);
  if (deviceId !== register.deviceId) {
    refuse(400, 'Касса подключена на другом устройстве', 'device_mismatch');
  }
  return ok(pairingAnswer(request.state, register));
};

function openSession(
  state: BackofficeState,
  now: number,
  from: Pick<SessionRecord, 'personId' | 'tenantId' | 'storeId' | 'registerId'>,
): SessionRecord {
  const session: SessionRecord = {
    ...from,
    accessToken: newSecret(),
    refreshToken: newSecret(),
    accessExpiresAt: now + state.accessTokenTtlMs,
    active: true,
  };
  state.sessions.push(session);
  return session;
}

const signIn: Handler = (request) => {
  refuseCredentials(request);
  const { state } = request;
  const body = objectBody(request.rawBody);
  const national = signInPhone(text(body, 'phone'));
  const password = text(body, 'password');
  const tenantId = optionalText(body, 'tenantId');
  deviceDescriptor(body, 'device');
  if (!isObject(body.register)) badRequest('"register" must hold registerId and token');
  const register = liveRegister(
    state,
    text(body.register, 'registerId'),
    text(body.register, 'token'),
  );

  const person = [...state.people.values()].find((p) => p.phone === national);
  if (!person || person.password !== password) refuse(401, 'Неверный телефон или пароль');

  let chosen: string;
  if (tenantId !== undefined) {
    if (!person.memberships.some((m) => m.tenantId === tenantId && m.active)) {
      refuse(403, 'Нет доступа к этой компании');
    }
    chosen = tenantId;
  } else if (person.memberships.length > 1) {
    chooseTenant(
      person.memberships
        .filter((m) => m.active)
        .map((m) => ({ tenantId: m.tenantId, name: state.tenants.get(m.tenantId)?.name ?? '' })),
    );
  } else {
    const only = person.memberships[0];
    if (!only?.active) refuse(403, 'Нет доступа к этой компании');
    chosen = only.tenantId;
  }
  const store = state.stores.get(register.storeId);
  if (!store || store.tenantId !== chosen) {
    refuse(403, 'Касса принадлежит другой компании', 'register_other_tenant');
  }

  const session = openSession(state, request.now, {
    personId: person.id,
    tenantId: chosen,
    storeId: register.storeId,
    registerId: register.id,
  });
  const answer: PosLoginResponse = {
    accessToken: session.accessToken,
    refreshToken: session.refreshToken,
    user: userOf(person, chosen),
  };
  return ok(answer);
};

/** Renewal rotates both tokens: the old pair stops working at once. */
const renewTokens: Handler = (request) => {
  refuseCredentials(request);
  const body = objectBody(request.rawBody);
  const refreshToken = text(body, 'refreshToken');
  const { state } = request;
  const old = state.sessions.find((s) => s.refreshToken === refreshToken);
  if (!old || !old.active) refuse(401, 'Refresh token is not valid');
  old.active = false;
  const session = openSession(state, request.now, old);
  const answer: TokenPair = {
    accessToken: session.accessToken,
    refreshToken: session.refreshToken,
  };
  return ok(answer);
};

const readProfile: Handler = (request) => {
  const caller = authenticate(request, true);
  return ok({ user: userOf(caller.person, caller.tenant.id, true) });
};

const themes: readonly ThemeMode[] = ['light', 'dark', 'auto'];
const locales: readonly Locale[] = ['ru', 'kk', 'en'];

const patchProfile: Handler = (request) => {
  const caller = authenticate(request, true);
  const body = objectBody(request.rawBody);
  const members = Object.keys(body);
  if (members.length !== 1) badRequest('The profile takes exactly one member: uiTheme or locale');
  if (members[0] === 'uiTheme' && themes.includes(body.uiTheme as ThemeMode)) {
    caller.person.uiTheme = body.uiTheme as ThemeMode;
  } else if (members[0] === 'locale' && locales.includes(body.locale as Locale)) {
    caller.person.locale = body.locale as Locale;
  } else {
    badRequest('uiTheme must be light, dark or auto; locale ru, kk or en');
  }
  return ok({ user: userOf(caller.person, caller.tenant.id, true) });
};

const tenantSettings: Handler = (request) => {
  const caller = authenticate(request, true);
  if (request.params.tenantId !== caller.tenant.id) refuse(403, 'Нет доступа к этой компании');
  return ok({ ...caller.tenant.settings });
};

// ---- updates -----------------------------------------------------------------------------

function requiredQuery(request: ApiRequest, key: string): string {
  const value = request.query.get(key);
  if (value === null) badRequest(`The query needs "${key}"`);
  return value;
}

function releaseWire(release: ReleaseRecord, inList: boolean): Release {
  const wire: Release = {
    id: release.id,
    version: release.version,
    build: release.build,
    notes: release.notes,
  };
  if (inList) wire.current = release.current ?? false;
  if (release.cancelReason !== undefined) wire.cancelReason = release.cancelReason;
  if (inList && release.artifact) wire.artifact = { ...release.artifact };
  return wire;
}

const updateCheck: Handler = (request) => {
  authenticate(request, false);
  for (const key of ['deviceId', 'arch', 'version', 'channel']) requiredQuery(request, key);
  const platform = requiredQuery(request, 'platform');
  const build = Number(requiredQuery(request, 'build'));
  const queueSize = Number(requiredQuery(request, 'queueSize'));
  if (!Number.isInteger(build)) badRequest('"build" must be a whole number');
  if (!Number.isInteger(queueSize) || queueSize < 0) badRequest('"queueSize" must be a count');

  const { state } = request;
  if (state.updateCheck !== null) return ok(structuredClone(state.updateCheck));
  const channel = request.query.get('channel');
  const newer = state.releases
    .filter(
      (r) =>
        r.platform === platform &&
        r.channel === channel &&
        r.cancelReason === undefined &&
        r.build > build &&
        r.artifact !== undefined,
    )
    .sort((a, b) => b.build - a.build)[0];
  const answer: UpdateCheck = newer
    ? {
        action: 'update',
        mandatory: false,
        release: releaseWire(newer, false),
        artifact: { ...newer.artifact! },
      }
    : { action: 'none', mandatory: false };
  return ok(answer);
};

const releases: Handler = (request) => {
  authenticate(request, false);
  const platform = requiredQuery(request, 'platform');
  const channel = requiredQuery(request, 'channel');
  return ok(
    request.state.releases
      .filter((r) => r.platform === platform && r.channel === channel)
      .map((r) => releaseWire(r, true)),
  );
};

const updateReport: Handler = (request) => {
  authenticate(request, false);
  const body = objectBody(request.rawBody);
  const deviceId = nonEmptyText(body, 'deviceId');
  const fromBuild = body.fromBuild;
  const toBuild = body.toBuild;
  if (!Number.isInteger(fromBuild) || !Number.isInteger(toBuild)) {
    badRequest('"fromBuild" and "toBuild" must be whole numbers');
  }
  if (body.action !== 'update' && body.action !== 'downgrade') {
    badRequest('"action" must be update or downgrade');
  }
  if (body.result !== 'installed' && body.result !== 'failed') {
    badRequest('"result" must be installed or failed');
  }
  if (body.error !== null && typeof body.error !== 'string') {
    badRequest('"error" must be a text or null');
  }
  const report: UpdateReport = {
    deviceId,
    fromBuild: fromBuild as number,
    toBuild: toBuild as number,
    action: body.action,
    result: body.result,
    error: body.error,
  };
  request.state.updateReports.push(report);
  return ok({ received: true });
};
