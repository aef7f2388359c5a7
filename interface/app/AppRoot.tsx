import { useEffect, useState } from 'react';
import { LoginScreen } from '../login/LoginScreen';
import { loadSession, type PosSession } from '../api/session';
import { setUiLocale } from '../i18n';
import { SettingsWindow } from '../settings/SettingsWindow';
import { MainWindowGate } from '../workspace/MainWindow';
import { useLauncherState } from '../shell/launcher';
import { LauncherGate } from '../shell/LauncherGate';
import { WindowErrorBoundary } from '../shell/WindowErrorBoundary';
import { resolveWindowKind, type WindowKind } from '../shell/windowKind';

/**
 * One window's screen behind its first load: nothing until the settings and
 * the session are in and the language and theme are set, a retry notice when
 * that load fails.
 */
function WindowScreen({ kind }: { kind: WindowKind }) {
  const launcher = useLauncherState<PosSession>({ loadSession, setUiLocale });
  return (
    <LauncherGate launcher={launcher}>
      {kind === 'login' && <LoginScreen launcher={launcher} />}
      {kind === 'main' && <MainWindowGate launcher={launcher} />}
      {kind === 'settings' && <SettingsWindow launcher={launcher} />}
    </LauncherGate>
  );
}

/**
 * Shows the screen of the window this page runs in, once that is known; a
 * screen that fails to draw gives way to a notice with a retry.
 */
export function AppRoot() {
  const [kind, setKind] = useState<WindowKind | null>(null);

  useEffect(() => {
    let current = true;
    resolveWindowKind().then(
      (resolved) => {
        if (current) setKind(resolved);
      },
      // A window whose kind cannot be told stays empty.
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  if (kind === null) return null;
  return (
    <WindowErrorBoundary kind={kind}>
      <WindowScreen kind={kind} />
    </WindowErrorBoundary>
  );
}
