import { useCallback, useEffect, useRef, useState } from 'react';
import type { Transport } from '../api/transport';
import type { UpdateCheck } from '../api/wire';
import { describeDevice, type DeviceDescriptor } from '../shell/device';
import { installStaleMs, isInstallRunning } from '../shell/installMarker';
import {
  fetchUpdateCheck,
  installUpdate,
  listenUpdateProgress,
  MoneyWaitingError,
  mandatoryCountdownSeconds,
  readOfflineQueueStats,
  reportUpdateResult,
  updateCheckIntervalMs,
  type UpdateProgress,
} from './updateClient';

/** What the update client gives its window. */
export interface UpdatesState {
  /** The answer to act on: none before the first answer, for "none", and for a postponed build. */
  check: UpdateCheck | null;
  /** An install call is running. */
  installing: boolean;
  /** The last progress event received; kept after the install ends. */
  progress: UpdateProgress | null;
  /**
   * "" without an error, "queue" when sales waiting to be sent refused the
   * install, "money" when a money step waiting for its answer refused it,
   * "failed" when the install answered false or failed with a plain text,
   * else the message of the failure.
   */
  error: string;
  /** Whole seconds before a mandatory release installs by itself; null when no count runs. */
  countdown: number | null;
  /** The window is in the middle of something an install must not cut short (a sale being paid). */
  held: boolean;
  install(): void;
  postpone(): void;
  refresh(): void;
}

export interface UpdatesOptions {
  /**
   * True while installing must wait: a sale being confirmed or a provider
   * payment held. An install asked for meanwhile does nothing, and a
   * mandatory count that runs out waits at 1 s until it is false again.
   */
  held?: boolean;
}

/** The message of a failure that is an error object; anything else is "failed". */
function installFailure(failure: unknown): string {
  if (failure instanceof MoneyWaitingError) return 'money';
  return failure instanceof Error ? failure.message : 'failed';
}

/**
 * The update client of the main window: a check at once and every 15 minutes
 * (reporting a pending installation first), the install of the offered
 * release on request or, for a mandatory one, after a 60-second count.
 */
export function useUpdates(
  transport: Transport,
  channel: string,
  deviceName: string,
  storage: Pick<Storage, 'getItem'>,
  { held = false }: UpdatesOptions = {},
): UpdatesState {
  const [answer, setAnswer] = useState<UpdateCheck | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState('');
  const [count, setCount] = useState<{
    answer: UpdateCheck | null;
    round: number;
    left: number;
  } | null>(null);
  const [installsEnded, setInstallsEnded] = useState(0);
  const [postponed, setPostponed] = useState<number | null>(null);

  // The device as the first successful check described it, for the window's life.
  const device = useRef<DeviceDescriptor | null>(null);
  // One install at a time from this window.
  const running = useRef(false);
  const heldNow = useRef(held);
  useEffect(() => {
    heldNow.current = held;
  }, [held]);

  const reportAgain = useRef<ReturnType<typeof setTimeout> | null>(null);
  const refreshNow = useRef<() => void>(() => {});
  const refresh = useCallback(() => {
    void (async () => {
      try {
        const descriptor = device.current ?? (await describeDevice(deviceName));
        device.current = descriptor;
        // An install running now is reported once it has ended: this window's
        // at the next check; another window's (or one the program ended into a
        // moment ago) once its mark can have lapsed.
        if (running.current) {
          // Reported at the next check.
        } else if (await isInstallRunning()) {
          reportAgain.current ??= setTimeout(() => {
            reportAgain.current = null;
            refreshNow.current();
          }, installStaleMs);
        } else {
          await reportUpdateResult(transport, descriptor);
        }
        const check = await fetchUpdateCheck(
          transport,
          descriptor,
          channel,
          readOfflineQueueStats(storage),
        );
        setAnswer(check);
        setError('');
      } catch {
        // The last answer stays until a later check succeeds.
      }
    })();
  }, [transport, channel, deviceName, storage]);

  useEffect(() => {
    refreshNow.current = refresh;
    refresh();
    const timer = setInterval(refresh, updateCheckIntervalMs);
    return () => {
      clearInterval(timer);
      if (reportAgain.current !== null) clearTimeout(reportAgain.current);
      reportAgain.current = null;
    };
  }, [refresh]);

  useEffect(() => listenUpdateProgress(setProgress), []);

  const install = useCallback(() => {
    const descriptor = device.current;
    if (!answer?.artifact || !answer.release || !descriptor) return;
    if (heldNow.current || running.current) return;
    if (readOfflineQueueStats(storage).size > 0) {
      setError('queue');
      return;
    }
    running.current = true;
    setInstalling(true);
    setError('');
    const { manifestUrl } = answer.artifact;
    const target = {
      fromBuild: descriptor.buildNumber,
      toBuild: answer.release.build,
      action: answer.action === 'downgrade' ? ('downgrade' as const) : ('update' as const),
    };
    void installUpdate(manifestUrl, target)
      .then(
        (installed) => {
          if (!installed) setError('failed');
        },
        (failure: unknown) => setError(installFailure(failure)),
      )
      .finally(() => {
        running.current = false;
        setInstalling(false);
        setInstallsEnded((ended) => ended + 1);
      });
  }, [answer, storage]);

  const installNow = useRef(install);
  useEffect(() => {
    installNow.current = install;
  }, [install]);

  // The mandatory count: 60 s from every new answer, and again after each
  // install that ended without the program ending. The count a timer made
  // belongs to that answer and that round of installs.
  const counting = answer?.mandatory === true && answer.artifact !== undefined && !installing;
  useEffect(() => {
    if (!counting) return;
    let left = mandatoryCountdownSeconds;
    const timer = setInterval(() => {
      if (left > 1) {
        left -= 1;
      } else if (!heldNow.current) {
        clearInterval(timer);
        left = 0;
        installNow.current();
      }
      setCount({ answer, round: installsEnded, left });
    }, 1000);
    return () => clearInterval(timer);
  }, [counting, answer, installsEnded]);
  const countdown = !counting
    ? null
    : count && count.answer === answer && count.round === installsEnded
      ? count.left
      : mandatoryCountdownSeconds;

  const postpone = useCallback(() => setPostponed(answer?.release?.build ?? null), [answer]);

  const hidden =
    !answer ||
    answer.action === 'none' ||
    (postponed !== null && answer.release?.build === postponed && !answer.mandatory);

  return {
    check: hidden ? null : answer,
    installing,
    progress,
    error,
    countdown,
    held,
    install,
    postpone,
    refresh,
  };
}
