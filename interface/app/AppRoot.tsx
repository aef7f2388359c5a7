import { useEffect, useState, type ComponentType } from 'react';
import { loadSession, type PosSession } from '../api/session';
import { setUiLocale } from '../i18n';
import { useLauncherState, type LauncherState } from '../shell/launcher';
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
function WindowScreen({ screen: WindowContent }: { screen: Screen }) {
  const launcher = useLauncherState<PosSession>({ loadSession, setUiLocale });
  return (
    <LauncherGate launcher={launcher}>
      <WindowContent launcher={launcher} />
    </LauncherGate>
  );
}

/**
 * Shows the screen of the window this page runs in, once that is known; a
 * screen that fails to draw gives way to a notice with a retry.
 */
export function AppRoot() {
  const [opened, setOpened] = useState<{ kind: WindowKind; screen: Screen | null } | null>(null);

  useEffect(() => {
    let current = true;
    resolveWindowKind().then(
      (kind) =>
        windowScreens[kind]().then(
          (screen) => {
            if (current) setOpened({ kind, screen });
          },
          // The window's own code could not be read: the notice's retry reads the page anew.
          () => {
            if (current) setOpened({ kind, screen: null });
          },
        ),
      // A window whose kind cannot be told stays empty.
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  if (opened === null) return null;
  if (opened.screen === null) return <LaunchFailureNotice onRetry={() => location.reload()} />;
  return (
    <WindowErrorBoundary kind={opened.kind}>
      <WindowScreen screen={opened.screen} />
    </WindowErrorBoundary>
  );
}
