import { useEffect, useMemo, useState } from 'react';
import type { PosSession } from '../api/session';
import { createTransport } from '../api/transport';
import type { Release } from '../api/wire';
import { shellCopyFor } from '../i18n';
import { Alert, Button, Card, CardBody, CardHeader, CardTitle, type AlertTone } from '../kit';
import { describeDevice, type DeviceDescriptor } from '../shell/device';
import type { PosSettings } from '../shell/settings';
import {
  fetchReleases,
  installUpdate,
  MoneyWaitingError,
  readOfflineQueueStats,
} from './updateClient';

export interface VersionsCardProps {
  /** The settings window's edited settings: the card follows their language and device name as typed. */
  settings: Pick<PosSettings, 'locale' | 'deviceName'>;
  /** The stored session. */
  session: PosSession;
  /**
   * The saved back-office address, the one the session was issued against.
   * The card never talks to an address that is still being edited: the
   * cashier's tokens go nowhere else.
   */
  savedServerUrl: string;
}

interface Notice {
  tone: AlertTone;
  text: string;
}

/** The channel the register takes its releases from. */
const releaseChannel = 'stable';

/** The session the card's requests carry: the one handed in, with any tokens renewed since. */
function sessionHolder(session: PosSession) {
  let held = session;
  return {
    current: () => held,
    renew(accessToken: string, refreshToken: string) {
      held = { ...held, accessToken, refreshToken };
    },
  };
}

/**
 * The releases of this register's platform on the stable channel, with a
 * button to install any release that is not the running build.
 */
export function VersionsCard({ settings, session, savedServerUrl }: VersionsCardProps) {
  const copy = shellCopyFor(settings.locale).updates;
  const { deviceName } = settings;
  const [device, setDevice] = useState<DeviceDescriptor | null>(null);
  const [releases, setReleases] = useState<Release[]>([]);
  const [installingId, setInstallingId] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);

  const transport = useMemo(() => {
    const holder = sessionHolder(session);
    return createTransport({
      baseUrl: () => savedServerUrl,
      session: holder.current,
      onTokensRefreshed: holder.renew,
      // The settings window never ends the session.
      onSessionLost: () => {},
    });
  }, [session, savedServerUrl]);

  useEffect(() => {
    let current = true;
    describeDevice(deviceName).then(
      async (descriptor) => {
        if (!current) return;
        setDevice(descriptor);
        const platform = descriptor.platform === 'android' ? 'android' : 'windows';
        const list = await fetchReleases(transport, platform, releaseChannel).catch(
          (): Release[] => [],
        );
        if (current) setReleases(list);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [deviceName, transport]);

  async function installRelease(release: Release) {
    if (!device || installingId !== null) return;
    if (readOfflineQueueStats(window.localStorage).size > 0) {
      setNotice({ tone: 'warning', text: copy.queueNotEmpty });
      return;
    }
    setInstallingId(release.id);
    setNotice(null);
    try {
      const installed = release.artifact
        ? await installUpdate(release.artifact.manifestUrl, {
            fromBuild: device.buildNumber,
            toBuild: release.build,
            action: release.build < device.buildNumber ? 'downgrade' : 'update',
          })
        : false;
      if (!installed) setNotice({ tone: 'destructive', text: copy.failed });
    } catch (failure) {
      if (failure instanceof MoneyWaitingError) {
        setNotice({ tone: 'warning', text: copy.moneyInFlight });
        return;
      }
      const detail = failure instanceof Error ? failure.message : String(failure);
      setNotice({ tone: 'destructive', text: `${copy.failed}: ${detail}` });
    } finally {
      setInstallingId(null);
    }
  }

  return (
    <Card data-testid="pos-versions">
      <CardHeader>
        <CardTitle>{copy.versions}</CardTitle>
      </CardHeader>
      <CardBody className="grid gap-3">
        {notice && (
          <Alert data-testid="pos-versions-notice" tone={notice.tone}>
            {notice.text}
          </Alert>
        )}
        {releases.length === 0 && (
          <p data-testid="pos-versions-empty" className="text-muted-foreground text-sm">
            {copy.upToDate}
          </p>
        )}
        {releases.map((release) => {
          const running = device !== null && device.buildNumber === release.build;
          return (
            <div
              key={release.id}
              data-testid="pos-version"
              className="border-card-line flex flex-wrap items-center justify-between gap-3 rounded-xl border p-3"
            >
              <div className="min-w-0">
                <p className="text-foreground font-medium">
                  {release.version}{' '}
                  <span className="text-muted-foreground text-xs">#{release.build}</span>
                  {running && (
                    <span data-testid="pos-version-current" className="text-success ms-2 text-xs">
                      {copy.current}
                    </span>
                  )}
                  {release.current === true && (
                    <span className="text-muted-foreground ms-2 text-xs">·</span>
                  )}
                </p>
                {release.notes !== '' && (
                  <p className="text-muted-foreground text-sm whitespace-pre-line">
                    {release.notes}
                  </p>
                )}
              </div>
              {!running && (
                <Button
                  data-testid="pos-version-install"
                  size="sm"
                  variant="secondary"
                  loading={installingId === release.id}
                  disabled={installingId !== null}
                  onClick={() => void installRelease(release)}
                >
                  {copy.installOld}
                </Button>
              )}
            </div>
          );
        })}
      </CardBody>
    </Card>
  );
}
