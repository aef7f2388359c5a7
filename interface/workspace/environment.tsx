import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useState,
  type ReactNode,
} from 'react';
import { createPosApi, fetchTenantSettings, type PosApi } from '../api/posApi';
import { clearSession, type PosSession } from '../api/session';
import { createTransport, resolveImageFetch, type Transport } from '../api/transport';
import { isLocale, setUiLocale, type Locale } from '../i18n';
import { openLoginWindow } from '../shell/commands';
import { plainObject } from '../shell/plainObject';
import { saveSettings, type PosSettings } from '../shell/settings';

/** The register's bound point of sale, from the stored pairing. */
export interface RegisterBinding {
  warehouseId: string;
  pointName: string;
}

/** The two languages product titles are picked by. */
export interface Localization {
  activeLocale: Locale;
  fallbackLocale: Locale;
}

/** The screen address in the page's address fragment, with its history moves. */
export interface HashNavigation {
  /** The fragment without its "#" when it begins with "/", else the default path. */
  readonly currentPath: string;
  /** `currentPath` when the navigation was built. */
  readonly initialPath: string;
  /** Adds a history entry for the path without loading the page again. */
  push(path: string, state?: unknown): void;
  /** Calls the listener on every back or forward move; returns its removal. */
  subscribe(listener: () => void): () => void;
  /** Hands the path to the window's reload step. */
  navigate(path: string): void;
}

/** The local storage the workspace's own records live in. */
export type PosStorage = Storage;

/** What every component of the main window reads; one per window. */
export interface PosEnvironment {
  locale: Locale;
  transport: Transport;
  api: PosApi;
  navigation: HashNavigation;
  localization: Localization;
  storage: PosStorage;
  /** Idle time before the workspace locks itself. */
  idleLockMs: number;
  register: RegisterBinding | null;
  /** The display address of a product image. */
  loadImage(address: string): Promise<string>;
  /** Hears of every answer the back office gives this window's calls. */
  answers: AnswerSignal;
}

/** Tells its listeners of each answer of the back office (`TransportOptions.onAnswer`). */
export class AnswerSignal {
  private readonly listeners = new Set<() => void>();

  /** Calls `listener` at every answer; gives its removal. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  tell(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

const missingProvider = 'Касса смонтирована без PosEnvironmentProvider';

const PosEnvironmentContext = createContext<PosEnvironment | null>(null);

export function PosEnvironmentProvider({
  value,
  children,
}: {
  value: PosEnvironment;
  children: ReactNode;
}) {
  return <PosEnvironmentContext value={value}>{children}</PosEnvironmentContext>;
}

/** The main window's environment; fails outside its provider. */
export function usePosEnvironment(): PosEnvironment {
  const environment = useContext(PosEnvironmentContext);
  if (!environment) throw new Error(missingProvider);
  return environment;
}

/** The product image loader, or none outside the main window. */
export function useImageLoader(): ((address: string) => Promise<string>) | undefined {
  return useContext(PosEnvironmentContext)?.loadImage;
}

/** The back-office base address, or "/api/v1" outside the main window. */
export function useApiBase(): string {
  return useContext(PosEnvironmentContext)?.transport.baseUrl() ?? '/api/v1';
}

/** The address fragment's path, when it is one. */
function fragmentPath(): string | null {
  const fragment = window.location.hash.replace(/^#/, '');
  return fragment.startsWith('/') ? fragment : null;
}

/** Screen address navigation over the page's address fragment and history. */
export function createHashNavigation(
  defaultPath: string,
  navigate: (path: string) => void,
): HashNavigation {
  const initialPath = fragmentPath() ?? defaultPath;
  return {
    get currentPath() {
      return fragmentPath() ?? defaultPath;
    },
    initialPath,
    push(path, state = null) {
      window.history.pushState(state, '', `#${path}`);
    },
    subscribe(listener) {
      window.addEventListener('popstate', listener);
      return () => window.removeEventListener('popstate', listener);
    },
    navigate,
  };
}

/**
 * One load per address for the page's life: an empty address gives "", a
 * finished one its result, one in progress the same pending result; a load
 * that fails or gives nothing gives the address itself, and that is kept too.
 */
export function memoizeAsyncLoader(
  loader: (address: string) => Promise<string | null | undefined>,
): (address: string) => Promise<string> {
  const finished = new Map<string, string>();
  const pending = new Map<string, Promise<string>>();
  return (address) => {
    if (address === '') return Promise.resolve('');
    const known = finished.get(address);
    if (known !== undefined) return Promise.resolve(known);
    const running = pending.get(address);
    if (running) return running;
    const load = (async () => {
      let shown = address;
      try {
        shown = (await loader(address)) || address;
      } catch {
        // The view then loads the address itself.
      }
      finished.set(address, shown);
      pending.delete(address);
      return shown;
    })();
    pending.set(address, load);
    return load;
  };
}

/** Fetches an image with no header at all; its bytes become an object address. */
export async function fetchImageObject(address: string): Promise<string | null> {
  const fetch = await resolveImageFetch();
  const response = await fetch(address, { method: 'GET' });
  if (response.status < 200 || response.status > 299) {
    response.body?.cancel().catch(() => {});
    return null;
  }
  return URL.createObjectURL(await response.blob());
}

/** The page's product image loader: one cache for the page's whole life. */
export const loadImage = memoizeAsyncLoader(fetchImageObject);

/** The main window's screen address with no fragment: the locale's workspace. */
export function defaultPosPath(locale: string): string {
  return `/${locale}/pos`;
}

export interface ReloadStepSources {
  locale: Locale;
  setUiLocale(locale: string): void;
  saveSettings(patch: Partial<PosSettings>): Promise<unknown>;
  /** Sets the address fragment to the path and loads the page again. */
  reloadAt(path: string): void;
}

/**
 * The main window's navigate step: a path whose first part names another
 * language saves that language first and reloads once it is stored (a failed
 * save leaves the page as it is); any other path reloads at once.
 */
export function createReloadStep(sources: ReloadStepSources): (path: string) => void {
  return (path) => {
    const segment = path.split('/').find((part) => part !== '') ?? '';
    if (!isLocale(segment) || segment === sources.locale) {
      sources.reloadAt(path);
      return;
    }
    sources.setUiLocale(segment);
    sources.saveSettings({ locale: segment }).then(
      () => sources.reloadAt(path),
      () => {},
    );
  };
}

/** Sets the address fragment and loads the page again. */
export function reloadPageAt(path: string): void {
  window.location.hash = path;
  window.location.reload();
}

/** The tenant's fallback language named by a tenant settings answer, when it is one. */
export function tenantFallbackLocale(answer: unknown, activeLocale: Locale): Locale | null {
  const record = plainObject(answer);
  if (!record) return null;
  const named = [record.fallbackLocale, record.defaultLocale].find(
    (value) => value !== undefined && value !== null,
  );
  const chosen = named ?? activeLocale;
  return isLocale(chosen) ? chosen : null;
}

/** The idle time before the lock: at least one minute; minutes that are not a number count as 30. */
export function idleLockMsOf(minutes: number): number {
  return Math.max(1, Number.isFinite(minutes) ? minutes : 30) * 60_000;
}

/**
 * The window's own current session: renewed tokens replace the held ones;
 * the session handed to the window replaces it only when it is another record.
 */
export class SessionHolder {
  private held: PosSession;
  private handed: PosSession;

  constructor(session: PosSession) {
    this.held = session;
    this.handed = session;
  }

  current(): PosSession {
    return this.held;
  }

  renew(accessToken: string, refreshToken: string): void {
    this.held = { ...this.held, accessToken, refreshToken };
  }

  follow(session: PosSession): void {
    if (session === this.handed) return;
    this.handed = session;
    this.held = session;
  }
}

export interface EnvironmentSources {
  setUiLocale(locale: string): void;
  saveSettings(patch: Partial<PosSettings>): Promise<unknown>;
  reloadAt(path: string): void;
  /** Deletes the stored session and opens the login window. */
  endSession(): Promise<void>;
  storage(): PosStorage;
}

/** Deletes the stored session, then opens the login window (which closes this one). */
export async function signOut(): Promise<void> {
  await clearSession();
  await openLoginWindow();
}

/** What the main window's environment uses of the page and the shell. */
export const mainWindowSources: EnvironmentSources = {
  setUiLocale,
  saveSettings,
  reloadAt: reloadPageAt,
  endSession: signOut,
  storage: () => window.localStorage,
};

/**
 * The main window's environment: rebuilt part by part only when its inputs
 * change, so its identity stays the same between renders.
 */
export function usePosEnvironmentValue(
  session: PosSession,
  settings: PosSettings,
  register: RegisterBinding | null,
  sources: EnvironmentSources = mainWindowSources,
): PosEnvironment {
  const { serverUrl, locale: settingsLocale, idleLockMinutes } = settings;
  const locale: Locale = isLocale(settingsLocale) ? settingsLocale : 'ru';
  const [sourcesOfStart] = useState(sources);

  // The session every request reads: renewed tokens stay in it until the
  // window is handed another session record.
  const [holder] = useState(() => new SessionHolder(session));
  useLayoutEffect(() => holder.follow(session), [holder, session]);

  const [answers] = useState(() => new AnswerSignal());
  const transport = useMemo(
    () =>
      createTransport({
        baseUrl: () => serverUrl,
        session: () => holder.current(),
        onTokensRefreshed: (accessToken, refreshToken) => holder.renew(accessToken, refreshToken),
        onSessionLost: () => sourcesOfStart.endSession(),
        onAnswer: () => answers.tell(),
      }),
    [serverUrl, holder, sourcesOfStart, answers],
  );
  const api = useMemo(() => createPosApi(transport), [transport]);

  const navigation = useMemo(
    () =>
      createHashNavigation(
        defaultPosPath(locale),
        createReloadStep({
          locale,
          setUiLocale: sourcesOfStart.setUiLocale,
          saveSettings: sourcesOfStart.saveSettings,
          reloadAt: sourcesOfStart.reloadAt,
        }),
      ),
    [locale, sourcesOfStart],
  );

  const tenantId = session.tenantId;
  const [tenantLocale, setTenantLocale] = useState<{ key: unknown[]; locale: Locale } | null>(null);
  useEffect(() => {
    let current = true;
    const key = [locale, tenantId, transport];
    fetchTenantSettings(transport, tenantId).then(
      (answer) => {
        const chosen = tenantFallbackLocale(answer, locale);
        if (current && chosen) setTenantLocale({ key, locale: chosen });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [locale, tenantId, transport]);
  // An answer for another language, tenant or transport is not this environment's.
  const fallbackLocale =
    tenantLocale &&
    tenantLocale.key.length === 3 &&
    tenantLocale.key[0] === locale &&
    tenantLocale.key[1] === tenantId &&
    tenantLocale.key[2] === transport
      ? tenantLocale.locale
      : locale;
  const localization = useMemo(
    () => ({ activeLocale: locale, fallbackLocale }),
    [locale, fallbackLocale],
  );

  const storage = useMemo(() => sourcesOfStart.storage(), [sourcesOfStart]);
  const idleLockMs = idleLockMsOf(idleLockMinutes);

  return useMemo(
    () => ({
      locale,
      transport,
      api,
      navigation,
      localization,
      storage,
      idleLockMs,
      register,
      loadImage,
      answers,
    }),
    [locale, transport, api, navigation, localization, storage, idleLockMs, register, answers],
  );
}
