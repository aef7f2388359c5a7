import { useEffect, useState } from 'react';
import { LoginScreen } from '../api/LoginScreen';
import { SettingsWindow } from '../settings/SettingsWindow';
import { MainWindowGate } from '../workspace/MainWindowGate';
import { resolveWindowKind, type WindowKind } from './windowKind';

/** Shows the screen of the window this page runs in, once that is known. */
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

  switch (kind) {
    case 'login':
      return <LoginScreen />;
    case 'main':
      return <MainWindowGate />;
    case 'settings':
      return <SettingsWindow />;
    default:
      return null;
  }
}
