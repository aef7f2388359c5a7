import { useEffect, useRef, useState } from 'react';
import { loadPairing, usePairingWatch } from '../api/pairing';
import type { PosSession } from '../api/session';
import { openLoginWindow, openSettingsWindow } from '../shell/commands';
import type { LauncherState } from '../shell/launcher';
import type { PosSettings } from '../shell/settings';
import { UpdateNotices } from '../updates/UpdateNotices';
import { useUpdates } from '../updates/useUpdates';
import {
  PosEnvironmentProvider,
  signOut,
  usePosEnvironment,
  usePosEnvironmentValue,
  type RegisterBinding,
} from './environment';
import { AppCornerMenu } from './header';
import { PosWorkspace } from './PosWorkspace';
import { useWorkspaceSteps } from './steps';

/**
 * The main window's root: nothing until the launcher state is ready; without
 * a session it opens the login window and stays empty; with one, the window.
 */
export function MainWindowGate({ launcher }: { launcher: LauncherState<PosSession> }) {
  const { ready, session, settings } = launcher;
  // Once per readiness, also when the effect is run twice.
  const askedLogin = useRef(false);
  useEffect(() => {
    if (!ready || session || askedLogin.current) return;
    askedLogin.current = true;
    void openLoginWindow().catch(() => {});
  }, [ready, session]);
  if (!ready || !session) return null;
  return <MainWindow session={session} settings={settings} />;
}

/** The register's bound point, read once from the stored pairing. */
function useRegisterBinding(): RegisterBinding | null {
  const [binding, setBinding] = useState<RegisterBinding | null>(null);
  useEffect(() => {
    let current = true;
    loadPairing().then(
      (pairing) => {
        if (current && pairing) {
          setBinding({ warehouseId: pairing.pointId, pointName: pairing.pointName });
        }
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return binding;
}

export function MainWindow({ session, settings }: { session: PosSession; settings: PosSettings }) {
  const register = useRegisterBinding();
  const environment = usePosEnvironmentValue(session, settings, register);
  usePairingWatch(settings.serverUrl, settings.deviceName);
  return (
    <div data-testid="pos-main-screen">
      <PosEnvironmentProvider value={environment}>
        <PosWorkspace
          headerActions={
            <AppCornerMenu
              locale={environment.locale}
              pointName={register?.pointName || session.storeName || ''}
              onSettings={() => void openSettingsWindow().catch(() => {})}
              onSignOut={() => void signOut().catch(() => {})}
            />
          }
          overlays={<MainWindowUpdates deviceName={settings.deviceName} />}
        />
      </PosEnvironmentProvider>
    </div>
  );
}

/**
 * The window's update client and its notices, above the whole workspace. An
 * install waits while a sale is being paid (a confirmation, a QR booking or a
 * held provider payment).
 */
function MainWindowUpdates({ deviceName }: { deviceName: string }) {
  const { transport, storage, locale } = usePosEnvironment();
  const { inFlight } = useWorkspaceSteps();
  const updates = useUpdates(transport, 'stable', deviceName, storage, { held: inFlight });
  return <UpdateNotices updates={updates} locale={locale} />;
}
