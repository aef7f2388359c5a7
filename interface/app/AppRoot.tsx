import { useEffect, useState, type ComponentType } from 'react';
import { loadSession, type PosSession } from '../api/session';
import { setUiLocale } from '../i18n';
import {
  startLauncherLoad,
  useLauncherState,
  type LauncherLoad,
  type LauncherState,
} from '../shell/launcher';
import { LaunchFailureNotice, LauncherGate } from '../shell/LauncherGate';
import { WindowErrorBoundary } from '../shell/WindowErrorBoundary';
import { resolveWindowKind, type WindowKind } from '../shell/windowKind';

type Screen = ComponentType<{ launcher: LauncherState<PosSession> }>;

/**
 * Each window's code is a chunk of its own, loaded once the window's kind is
 * known: a window reads only its own screens.
 */
const windowScreens: Record<WindowKind, () => Promise<Screen>> = {
  login: () => import('../login/LoginScreen').then((module) => module.LoginScreen),
  main: () => import('../workspace/MainWindow').then((module) => module.MainWindowGate),
  settings: () => import('../settings/SettingsWindow').then((module) => module.SettingsWindow),
};

/**
 * One window's screen behind its first load: nothing until the settings and
 * the session are in and the language and theme are set, a retry notice when
 * that load fails.
 */
function WindowScreen({
  screen: WindowContent,
  takeStarted,
}: {
  screen: Screen;
  takeStarted: () => Promise<LauncherLoad<PosSession>> | undefined;
}) {
  const launcher = useLauncherState<PosSession>({ loadSession, setUiLocale, takeStarted });
  return (
    <LauncherGate launcher={launcher}>
      <WindowContent launcher={launcher} />
    </LauncherGate>
  );
}

/**
 * A window's kind, its screen (null when its code could not be read) and the
 * first load of its settings and session.
 */
export interface OpenedWindow {
  kind: WindowKind;
  screen: Screen | null;
  takeStarted: () => Promise<LauncherLoad<PosSession>> | undefined;
}

/**
 * Tells the window's kind, reads its screen's code and the stored settings and
 * session side by side. The page starts this before it draws anything, so that
 * all of it overlaps the first render.
 */
export function openWindowScreen(): Promise<OpenedWindow> {
  const takeStarted = startLauncherLoad(loadSession);
  return resolveWindowKind().then((kind) =>
    windowScreens[kind]().then(
      (screen) => ({ kind, screen, takeStarted }),
      // The window's own code could not be read: the notice's retry reads the page anew.
      () => ({ kind, screen: null, takeStarted }),
    ),
  );
}

/**
 * Shows the screen of the window this page runs in, once that is known; a
 * screen that fails to draw gives way to a notice with a retry. `opening` is
 * the page's `openWindowScreen()` when it started it already.
 */
export function AppRoot({ opening }: { opening?: Promise<OpenedWindow> }) {
  const [opened, setOpened] = useState<OpenedWindow | null>(null);

  useEffect(() => {
    let current = true;
    (opening ?? openWindowScreen()).then(
      (window) => {
        if (current) setOpened(window);
      },
      // A window whose kind cannot be told stays empty.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [opening]);

  if (opened === null) return null;
  if (opened.screen === null) return <LaunchFailureNotice onRetry={() => location.reload()} />;
  return (
    <WindowErrorBoundary kind={opened.kind}>
      <WindowScreen screen={opened.screen} takeStarted={opened.takeStarted} />
    </WindowErrorBoundary>
  );
}
