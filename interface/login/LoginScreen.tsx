import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { shellCopyFor } from '../i18n';
import {
  Alert,
  Avatar,
  BrandLogo,
  Button,
  Card,
  CardBody,
  cn,
  Field,
  PasswordInput,
  PhoneInput,
  SelectInput,
} from '../kit';
import { openSettingsWindow } from '../shell/commands';
import { describeDevice } from '../shell/device';
import type { LauncherState } from '../shell/launcher';
import { loginCashier } from './login';
import { PairingForm } from './PairingForm';
import {
  checkPairing,
  clearPairing,
  clearRevokedPairing,
  loadPairing,
  type PosPairing,
} from '../api/pairing';
import {
  clearSession,
  loadRemembered,
  maskPhone,
  type PosSession,
  type RememberedCashier,
} from '../api/session';
import { StatusLine } from './StatusLine';
import type { TenantOption } from '../api/wire';

/** The login window checks its pairing this often, and at once when it starts. */
export const pairingRefreshMs = 120_000;

/** A member of a stored record shown on screen: texts only, anything else as nothing. */
function shownText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function usableRemembered(value: RememberedCashier | null): RememberedCashier | null {
  return value && typeof value.name === 'string' && typeof value.phone === 'string' ? value : null;
}

export interface LoginScreenProps {
  /** The window's settings and session, loaded by the root before this screen is drawn. */
  launcher: LauncherState<PosSession>;
}

/**
 * The login window: the pairing form while the till is not paired, the
 * cashier's sign-in once it is, the status line and the way to the settings.
 */
export function LoginScreen({ launcher }: LoginScreenProps) {
  const { ready, settings, reload } = launcher;
  const copy = shellCopyFor(settings.locale);

  const [pairing, setPairing] = useState<PosPairing | null>(null);
  const [pairingKnown, setPairingKnown] = useState(false);
  const [notice, setNotice] = useState('');
  const [remembered, setRemembered] = useState<RememberedCashier | null>(null);
  const [useRemembered, setUseRemembered] = useState(true);
  const [phone, setPhone] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [tenants, setTenants] = useState<TenantOption[] | null>(null);
  const [tenantId, setTenantId] = useState('');
  // A second submit while one is under way is ignored even before the re-render.
  const signingIn = useRef(false);
  // Counts the times the offered companies were forgotten, so that an offer
  // answered for an earlier telephone or pairing is not shown for the next.
  const tenantsAsked = useRef(0);
  // The field that takes the focus once the screen has drawn what changed.
  const focusNext = useRef<'phone' | 'password' | null>(null);
  const phoneField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const target = focusNext.current;
    if (!target) return;
    focusNext.current = null;
    const password = document.getElementById('pos-login-password');
    (target === 'phone' ? (phoneField.current ?? password) : password)?.focus();
  });

  /** The companies offered for one telephone belong to that telephone and pairing only. */
  const forgetTenants = useCallback(() => {
    tenantsAsked.current += 1;
    setTenants(null);
    setTenantId('');
  }, []);

  useEffect(() => {
    let current = true;
    loadRemembered().then(
      (stored) => {
        const cashier = usableRemembered(stored);
        if (!current || !cashier) return;
        setRemembered(cashier);
        setPhone(cashier.phone);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  /**
   * Forgets the pairing and the session on this till; the back office is not
   * told. After a revocation of `revoked` only while that register is still
   * the stored one: a pairing made since then is shown instead.
   */
  const unpair = useCallback(
    async (noticeText: string, revoked?: PosPairing) => {
      if (revoked) {
        if (!(await clearRevokedPairing(revoked))) {
          setPairing(await loadPairing());
          return;
        }
      } else {
        await clearPairing();
      }
      await clearSession();
      setPairing(null);
      setPairingKnown(true);
      setNotice(noticeText);
      setError('');
      forgetTenants();
    },
    [forgetTenants],
  );

  const { serverUrl, deviceName } = settings;
  const revokedText = copy.pairing.revoked;
  useEffect(() => {
    if (!ready) return;
    async function refresh() {
      const stored = await loadPairing();
      setPairing(stored);
      setPairingKnown(true);
      if (!stored) return;
      const { id } = await describeDevice(deviceName);
      if ((await checkPairing(serverUrl, stored, id)) === 'revoked') {
        await unpair(revokedText, stored);
        return;
      }
      // The check may have brought new members into the stored pairing.
      setPairing(await loadPairing());
    }
    // A refresh that fails on the way (store, device) ends quietly; the next one comes.
    const run = () => void refresh().catch(() => {});
    run();
    const timer = setInterval(run, pairingRefreshMs);
    return () => clearInterval(timer);
  }, [ready, serverUrl, deviceName, revokedText, unpair]);

  // Settings saved in the settings window reach this window when it is back in front.
  useEffect(() => {
    const onFocus = () => void reload();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [reload]);

  const rememberedShown = remembered !== null && useRemembered;
  const signInPhone = rememberedShown ? remembered.phone : phone;

  async function signIn(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (signingIn.current || !pairing) return;
    signingIn.current = true;
    setBusy(true);
    setError('');
    const asked = tenantsAsked.current;
    try {
      const outcome = await loginCashier({
        settings,
        pairing,
        phone: signInPhone,
        password,
        tenantId,
      });
      switch (outcome.kind) {
        case 'signed-in':
          break;
        case 'revoked':
          await unpair(copy.pairing.revoked, pairing);
          break;
        case 'choose-tenant':
          if (asked !== tenantsAsked.current) break;
          setTenants(outcome.tenants);
          setTenantId(outcome.tenants[0]?.tenantId ?? '');
          break;
        case 'refused':
          setError(outcome.message ?? copy.login.failed);
          focusNext.current = 'password';
          break;
        case 'offline':
          setError(copy.login.offline);
          focusNext.current = 'password';
          break;
      }
    } catch {
      setError(copy.login.offline);
      focusNext.current = 'password';
    } finally {
      signingIn.current = false;
      setBusy(false);
    }
  }

  const onPassword = useCallback(
    (event: ChangeEvent<HTMLInputElement>) => setPassword(event.target.value),
    [],
  );

  function resetPairing() {
    if (!window.confirm(copy.pairing.resetConfirm)) return;
    void unpair('').catch(() => {});
  }

  if (!ready || !pairingKnown) return null;

  // The window is 560 by 720 and cannot grow: with the notice above the
  // pairing form, or the company choice in the sign-in form, a failure text
  // must still leave the form and the settings link on screen, so the
  // spacing tightens.
  const crowded = pairing ? tenants !== null : notice !== '';

  return (
    <main
      data-testid="pos-login-screen"
      className={cn(
        'flex min-h-screen flex-col items-center justify-center bg-background px-6',
        crowded ? 'gap-3 py-3' : 'gap-6 py-6',
      )}
    >
      <Card data-testid="pos-login-card" className="w-full max-w-md">
        <CardBody className={cn('px-8', crowded ? 'gap-4 py-5' : 'gap-6 py-8')}>
          <div className="flex justify-center">
            <BrandLogo className={crowded ? 'h-8!' : 'h-10!'} />
          </div>
          {pairing ? (
            <>
              <div className="text-center">
                <h1 className="text-lg font-semibold text-foreground">{copy.login.title}</h1>
                <p className="mt-1 text-sm text-muted-foreground">{shownText(pairing.pointName)}</p>
                <p className="text-xs text-muted-foreground">{shownText(pairing.tenantName)}</p>
              </div>
              <form className="flex flex-col gap-4" data-testid="pos-login-form" onSubmit={signIn}>
                {rememberedShown ? (
                  <div
                    data-testid="pos-login-remembered"
                    className="flex items-center gap-3 rounded-lg border border-layer-line p-3"
                  >
                    <Avatar name={remembered.name} size="md" />
                    <div className="min-w-0 grow">
                      <p className="truncate text-sm font-medium text-foreground">
                        {remembered.name}
                      </p>
                      <p className="text-sm text-muted-foreground">{maskPhone(remembered.phone)}</p>
                    </div>
                    <Button
                      variant="link"
                      size="sm"
                      data-testid="pos-login-not-you"
                      onClick={() => {
                        setUseRemembered(false);
                        setPhone('');
                        forgetTenants();
                        focusNext.current = 'phone';
                      }}
                    >
                      {copy.login.notYou}
                    </Button>
                  </div>
                ) : (
                  <PhoneInput
                    label={copy.login.phone}
                    size="lg"
                    required
                    testId="pos-login-phone"
                    ref={phoneField}
                    value={phone}
                    onValueChange={(next) => {
                      if (next === phone) return;
                      setPhone(next);
                      forgetTenants();
                    }}
                  />
                )}
                <Field label={copy.login.password} required size="lg" htmlFor="pos-login-password">
                  <PasswordInput
                    id="pos-login-password"
                    data-testid="pos-login-password"
                    autoComplete="current-password"
                    size="lg"
                    required
                    locale={settings.locale}
                    value={password}
                    onChange={onPassword}
                  />
                </Field>
                {tenants && (
                  <Field label={copy.login.chooseTenant} size="lg" htmlFor="pos-login-tenant">
                    <SelectInput
                      id="pos-login-tenant"
                      data-testid="pos-login-tenant"
                      size="lg"
                      // The web view draws a select as its own box: padding
                      // inside the fixed height would cut the name.
                      className="py-0"
                      value={tenantId}
                      onChange={(event) => setTenantId(event.target.value)}
                    >
                      {tenants.map((tenant, index) => (
                        <option key={index} value={tenant.tenantId}>
                          {tenant.name}
                        </option>
                      ))}
                    </SelectInput>
                  </Field>
                )}
                {error && (
                  <Alert tone="destructive" data-testid="pos-login-error" className="wrap-anywhere">
                    {error}
                  </Alert>
                )}
                <Button
                  type="submit"
                  size="lg"
                  className="w-full"
                  data-testid="pos-login-submit"
                  loading={busy}
                  disabled={busy || signInPhone === '' || password === ''}
                >
                  {copy.login.submit}
                </Button>
              </form>
            </>
          ) : (
            <>
              {notice && (
                <Alert tone="warning" data-testid="pos-pairing-notice">
                  {notice}
                </Alert>
              )}
              <PairingForm
                settings={settings}
                compact={crowded}
                onPaired={(paired) => {
                  setPairing(paired);
                  setNotice('');
                  focusNext.current = 'phone';
                }}
              />
            </>
          )}
        </CardBody>
      </Card>
      <StatusLine settings={settings} />
      <div className="flex gap-4">
        <Button
          variant="link"
          size="sm"
          className="text-muted-foreground"
          data-testid="pos-login-settings"
          onClick={() => void openSettingsWindow().catch(() => {})}
        >
          {copy.status.settings}
        </Button>
        {pairing && (
          <Button
            variant="link"
            size="sm"
            className="text-muted-foreground"
            data-testid="pos-pairing-reset"
            onClick={resetPairing}
          >
            {copy.pairing.reset}
          </Button>
        )}
      </div>
    </main>
  );
}
