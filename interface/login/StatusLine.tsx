import { useEffect, useState } from 'react';
import { shellCopyFor } from '../i18n';
import { cn } from '../kit';
import { buildNumber, describeDevice } from '../shell/device';
import { stripApiPath, type PosSettings } from '../shell/settings';

/** Shown until the application reports its version, and when it cannot. */
export const unknownVersion = '0.0.0-dev';

/** The server address as the status line shows it: no API path, no scheme. */
export function serverLabel(serverUrl: string): string {
  return stripApiPath(serverUrl).replace(/^https?:\/\//, '');
}

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean'
    ? true
    : navigator.onLine;
}

/** Whether the machine has a network, as the web view reports it; not a probe of the back office. */
function useOnline(): boolean {
  const [online, setOnline] = useState(browserOnline);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);
  return online;
}

function useAppVersion(): string {
  const [version, setVersion] = useState(unknownVersion);
  useEffect(() => {
    let current = true;
    describeDevice().then(
      (device) => {
        if (current) setVersion(device.appVersion);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return version;
}

export interface StatusLineProps {
  settings: PosSettings;
  className?: string;
}

/** Which server the till talks to, whether the machine is online, and the version. */
export function StatusLine({ settings, className }: StatusLineProps) {
  const copy = shellCopyFor(settings.locale).status;
  const online = useOnline();
  const version = useAppVersion();
  return (
    <p
      data-testid="pos-status-line"
      className={cn(
        'flex flex-wrap items-center justify-center gap-3 text-xs text-muted-foreground',
        className,
      )}
    >
      <span>
        {copy.server}: {serverLabel(settings.serverUrl)}
      </span>
      {online ? (
        <span className="text-success">{copy.online}</span>
      ) : (
        <span className="text-warning">{copy.offline}</span>
      )}
      <span>
        {version} · {copy.build} {buildNumber}
      </span>
    </p>
  );
}
