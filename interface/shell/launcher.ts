import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { initialSettings, loadSettings, type PosSettings } from './settings';
import { applyTheme, readTheme } from './theme';

/** What the launcher needs from the layers above it. */
export interface LauncherSources<Session> {
  /** The stored session, or null when nobody is signed in. */
  loadSession(): Promise<Session | null>;
  /** Sets the interface kit's language. */
  setUiLocale(locale: string): void;
  /**
   * Hands over, once, the load the page started before its screen was drawn;
   * undefined after that, so that a screen drawn anew reads anew.
   */
  takeStarted?(): Promise<LauncherLoad<Session>> | undefined;
}

/** The stored settings and session, as one load gives them. */
export type LauncherLoad<Session> = [PosSettings, Session | null];

function loadLauncher<Session>(
  loadSession: () => Promise<Session | null>,
): Promise<LauncherLoad<Session>> {
  return Promise.all([loadSettings(), loadSession()]);
}

/**
 * Starts the launcher's first load ahead of its screen, so that the store's
 * reads overlap the reading of the window's code; the answer is a
 * `takeStarted` for the launcher. A failure is left to the launcher that
 * takes the load over.
 */
export function startLauncherLoad<Session>(
  loadSession: () => Promise<Session | null>,
): () => Promise<LauncherLoad<Session>> | undefined {
  let started: Promise<LauncherLoad<Session>> | undefined = loadLauncher(loadSession);
  started.catch(() => {});
  return () => {
    const taken = started;
    started = undefined;
    return taken;
  };
}

/** What every window's root screen starts from. */
export interface LauncherState<Session> {
  /** False until the first load has finished. */
  ready: boolean;
  settings: PosSettings;
  session: Session | null;
  /** True while the window is not ready and its latest load failed. */
  failed: boolean;
  /** Loads settings and session again; never rejects. */
  reload(): Promise<void>;
}

interface Loaded<Session> {
  ready: boolean;
  settings: PosSettings;
  session: Session | null;
  failed: boolean;
}

/**
 * Loads the settings and the session together once when the window's screen
 * is first shown; when both are in, sets the language and applies the stored
 * theme, then hands out the ready state. A failed load leaves a ready state as
 * it was; before the first success it marks the state as failed, so the
 * window can offer to try again.
 */
export function useLauncherState<Session>(
  sources: LauncherSources<Session>,
): LauncherState<Session> {
  const [loaded, setLoaded] = useState<Loaded<Session>>(() => ({
    ready: false,
    settings: initialSettings,
    session: null,
    failed: false,
  }));
  // The sources of the first render serve the window's whole life.
  const sourcesRef = useRef(sources);

  const reload = useCallback(async () => {
    const { loadSession, setUiLocale, takeStarted } = sourcesRef.current;
    const started = takeStarted?.();
    setLoaded((state) => (state.failed ? { ...state, failed: false } : state));
    let settings: PosSettings;
    let session: Session | null;
    try {
      [settings, session] = await (started ?? loadLauncher(loadSession));
    } catch {
      setLoaded((state) => (state.ready ? state : { ...state, failed: true }));
      return;
    }
    setUiLocale(settings.locale);
    applyTheme(readTheme());
    setLoaded({ ready: true, settings, session, failed: false });
  }, []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void reload();
  }, [reload]);

  return useMemo(() => ({ ...loaded, reload }), [loaded, reload]);
}
