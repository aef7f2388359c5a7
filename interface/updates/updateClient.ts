/**
 * The interface side of updating: the back office's answers about this
 * register's version, the pending-install record that outlives a restart, the
 * offline queue's figures the check sends, the install command and its
 * progress events. Everything read from outside is read member by member.
 */

import { isApiError } from '../api/errors';
import * as api from '../api/posApi';
import type { OfflineQueueStats } from '../api/posApi';
import type { Transport } from '../api/transport';
import type { Release, ReleaseArtifact, UpdateAction, UpdateCheck } from '../api/wire';
import { isDesktopShell } from '../platform/shell';
import { installUpdate as installUpdateCommand } from '../shell/commands';
import { beginInstallMark, isMoneyWaiting } from '../shell/installMarker';
import type { DeviceDescriptor } from '../shell/device';
import { isRefusedEntry, offlineQueueKey } from '../shell/localRecords';
import { plainObject, textMember } from '../shell/plainObject';
import { openKvStore } from '../shell/stores';

export type { OfflineQueueStats };

/** How often the main window asks what to do about its version. */
export const updateCheckIntervalMs = 900_000;
/** Seconds a mandatory release waits before it installs by itself. */
export const mandatoryCountdownSeconds = 60;

/** The store file and key of the installation started and not yet reported. */
const updatesFile = 'pos-updates.json';
const pendingKey = 'pending';

/** An installation that was started and not yet reported; members in the order stored. */
export interface PendingUpdate {
  fromBuild: number;
  toBuild: number;
  action: 'update' | 'downgrade';
  /** ISO 8601 in UTC with milliseconds. */
  startedAt: string;
}

/** What an installation is meant to do. */
export type InstallTarget = Pick<PendingUpdate, 'fromBuild' | 'toBuild' | 'action'>;

/** One progress event of the install command. */
export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

/** The event the install command sends for every piece of the installer it receives. */
export const updateProgressEvent = 'pos-update-progress';

/** The most releases a list answer is read for. */
const releaseListLimit = 1000;

const updateActions: ReadonlySet<string> = new Set<UpdateAction>([
  'none',
  'update',
  'downgrade',
  'wait',
  'block',
]);

function isWholeNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value);
}

/** An artifact with a manifest address, else none. */
export function readArtifact(value: unknown): ReleaseArtifact | undefined {
  const record = plainObject(value);
  const manifestUrl = record ? textMember(record, 'manifestUrl') : '';
  return manifestUrl === '' ? undefined : { manifestUrl };
}

/** A release with its id, version and whole build number, else none. */
export function readRelease(value: unknown): Release | undefined {
  const record = plainObject(value);
  if (!record || typeof record.id !== 'string' || typeof record.version !== 'string') {
    return undefined;
  }
  if (!isWholeNumber(record.build)) return undefined;
  const release: Release = {
    id: record.id,
    version: record.version,
    build: record.build,
    notes: textMember(record, 'notes'),
  };
  if (typeof record.current === 'boolean') release.current = record.current;
  const cancelReason = textMember(record, 'cancelReason');
  if (cancelReason !== '') release.cancelReason = cancelReason;
  const artifact = readArtifact(record.artifact);
  if (artifact) release.artifact = artifact;
  return release;
}

/** The answer of an update check; anything without a known action is no answer. */
export function readUpdateCheck(value: unknown): UpdateCheck {
  const record = plainObject(value);
  const action = record?.action;
  if (!record || typeof action !== 'string' || !updateActions.has(action)) {
    throw new TypeError('the update check answered without a known action');
  }
  const check: UpdateCheck = {
    action: action as UpdateAction,
    mandatory: record.mandatory === true,
  };
  const release = readRelease(record.release);
  if (release) check.release = release;
  const artifact = readArtifact(record.artifact);
  if (artifact) check.artifact = artifact;
  return check;
}

/** A stored pending record, member by member; anything else is none. */
export function readPendingUpdate(value: unknown): PendingUpdate | null {
  const record = plainObject(value);
  if (!record || !isWholeNumber(record.fromBuild) || !isWholeNumber(record.toBuild)) return null;
  if (record.action !== 'update' && record.action !== 'downgrade') return null;
  return {
    fromBuild: record.fromBuild,
    toBuild: record.toBuild,
    action: record.action,
    startedAt: textMember(record, 'startedAt'),
  };
}

/** A progress payload with a byte count and a total (or null), else none. */
export function readUpdateProgress(value: unknown): UpdateProgress | null {
  const record = plainObject(value);
  if (!record || !isWholeNumber(record.downloaded)) return null;
  const total = record.total;
  if (total !== null && !isWholeNumber(total)) return null;
  return { downloaded: record.downloaded, total };
}

/**
 * The stored offline queue as the update check reports it: every element
 * counted but the sales the back office refused for good (they wait for the
 * cashier, not for a connection), and the earliest `createdAt` text among
 * those counted. A queue that cannot be read (not JSON, not a list, an
 * element that is null) counts as empty.
 */
export function readOfflineQueueStats(storage: Pick<Storage, 'getItem'>): OfflineQueueStats {
  const empty: OfflineQueueStats = { size: 0, oldestAt: null };
  try {
    const text = storage.getItem(offlineQueueKey);
    if (text === null || text === '') return empty;
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return empty;
    let oldestAt: string | null = null;
    let size = 0;
    for (const element of list as unknown[]) {
      if (element === null) return empty;
      if (isRefusedEntry(element)) continue;
      size += 1;
      const createdAt = plainObject(element)?.createdAt;
      if (typeof createdAt === 'string' && (oldestAt === null || createdAt < oldestAt)) {
        oldestAt = createdAt;
      }
    }
    return { size, oldestAt };
  } catch {
    return empty;
  }
}

/** What this register should do about its version; the answer read member by member. */
export async function fetchUpdateCheck(
  transport: Transport,
  device: DeviceDescriptor,
  channel: string,
  stats: OfflineQueueStats,
): Promise<UpdateCheck> {
  return readUpdateCheck(await api.fetchUpdateCheck(transport, device, channel, stats));
}

/** The releases of a platform and channel, in the order received; unreadable entries are left out. */
export async function fetchReleases(
  transport: Transport,
  platform: string,
  channel: string,
): Promise<Release[]> {
  const answer: unknown = await api.fetchReleases(transport, platform, channel);
  if (!Array.isArray(answer)) throw new TypeError('the release list is not a list');
  return (answer as unknown[])
    .slice(0, releaseListLimit)
    .map(readRelease)
    .filter((release): release is Release => release !== undefined);
}

/** A refusal the back office may answer otherwise later: the report is kept for the next check. */
function isPassingRefusal(status: number): boolean {
  return status >= 500 || status === 408 || status === 429;
}

/**
 * Reports the stored pending installation, if any, and deletes the record once
 * the back office has answered it. "installed" when this build is the one the
 * record aimed at, else "failed" with the build found. A report that did not
 * reach the back office, or met a refusal that may pass (5xx, 408, 429), keeps
 * the record for the next check. Opening or reading the store fails the call,
 * as does deleting the record after a lasting refusal.
 */
export async function reportUpdateResult(
  transport: Transport,
  device: DeviceDescriptor,
): Promise<void> {
  const store = await openKvStore(updatesFile);
  const pending = readPendingUpdate(await store.get(pendingKey));
  if (!pending) return;
  const installed = device.buildNumber === pending.toBuild;
  try {
    await api.reportUpdateResult(transport, {
      deviceId: device.id,
      fromBuild: pending.fromBuild,
      toBuild: pending.toBuild,
      action: pending.action,
      result: installed ? 'installed' : 'failed',
      error: installed ? null : `после установки сборка ${device.buildNumber}`,
    });
  } catch (failure) {
    if (isApiError(failure) && !isPassingRefusal(failure.status)) {
      await store.delete(pendingKey);
    }
    return;
  }
  await store.delete(pendingKey).catch(() => {});
}

/** An install refused because a money step waits for its clear answer. */
export class MoneyWaitingError extends Error {
  constructor() {
    super('money');
    this.name = 'MoneyWaitingError';
  }
}

/**
 * Installs the release whose manifest is at `manifestUrl`. The install marks
 * itself as running first (money steps of every window wait while it runs),
 * then refuses with `MoneyWaitingError` when a money step waits for its
 * clear answer. The pending record is written (and saved) next, so that the
 * next start reports the attempt whatever happens next; outside the desktop
 * shell the call then fails. Answers the command's answer: false when there
 * was nothing newer.
 */
export async function installUpdate(manifestUrl: string, target: InstallTarget): Promise<boolean> {
  const endMark = await beginInstallMark();
  try {
    if (await isMoneyWaiting()) throw new MoneyWaitingError();
    const store = await openKvStore(updatesFile);
    const record: PendingUpdate = {
      fromBuild: target.fromBuild,
      toBuild: target.toBuild,
      action: target.action,
      startedAt: new Date().toISOString(),
    };
    await store.set(pendingKey, record);
    await store.save?.();
    return (await installUpdateCommand(manifestUrl)) === true;
  } finally {
    // Reached only when the program did not end into the installer.
    endMark();
  }
}

/**
 * Calls `callback` with every progress event of the install command; nothing
 * outside the desktop shell. The remover also ends a subscription that is
 * still being made.
 */
export function listenUpdateProgress(callback: (progress: UpdateProgress) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let removed = false;
  let unlisten: (() => void) | undefined;
  import('../platform/event').then(
    (events) => {
      if (removed) return;
      unlisten = events.listen(updateProgressEvent, (payload) => {
        const progress = readUpdateProgress(payload);
        if (progress) callback(progress);
      });
    },
    () => {},
  );
  return () => {
    removed = true;
    unlisten?.();
    unlisten = undefined;
  };
}
