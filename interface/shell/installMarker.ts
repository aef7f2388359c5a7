/**
 * What an update install and the money steps of the main window tell each
 * other, whichever window runs them: the install keeps a heartbeat in the
 * updates store file while it runs, and every money step waiting for its
 * clear answer stands in the money record of the queue's store file. The
 * store plugin gives every window the same content at once, so an install
 * and a money step that start together see each other: each writes its own
 * mark before it looks for the other's.
 */
import { finiteOr, plainObject } from './plainObject';
import { openKvStore } from './stores';

/** How often a running install renews its heartbeat. */
export const installHeartbeatMs = 2_000;
/** A heartbeat older than this belongs to an install that has ended (the program with it). */
export const installStaleMs = 7_000;

const updatesFile = 'pos-updates.json';
const installingKey = 'installing';

/** The store file and key of the money record (written by the main window's workspace). */
export const moneyRecordFile = 'pos-queue.json';
export const moneyRecordKey = 'pending';

/**
 * Marks an install as running until the returned `end` is called; the mark
 * is renewed every `installHeartbeatMs`. A program that ends into the
 * installer leaves a mark that goes stale by itself.
 */
export async function beginInstallMark(now: () => number = Date.now): Promise<() => void> {
  const store = await openKvStore(updatesFile);
  const beat = () => store.set(installingKey, { beat: now() }).then(() => store.save?.());
  await beat();
  const timer = setInterval(() => void beat().catch(() => {}), installHeartbeatMs);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    clearInterval(timer);
    void store.delete(installingKey).catch(() => {});
  };
}

/** Whether an install runs now in any window (a fresh heartbeat). */
export async function isInstallRunning(now: number = Date.now()): Promise<boolean> {
  try {
    const store = await openKvStore(updatesFile);
    const beat = finiteOr(plainObject(await store.get(installingKey))?.beat, Number.NaN);
    return Number.isFinite(beat) && now - beat < installStaleMs && beat - now < installStaleMs;
  } catch {
    return false;
  }
}

/**
 * Whether a money step waits for its clear answer: the money record of the
 * queue's store file holds an entry. Unreadable counts as waiting: an install
 * never cuts a sale short on a guess.
 */
export async function isMoneyWaiting(): Promise<boolean> {
  try {
    const store = await openKvStore(moneyRecordFile);
    const pending = await store.get(moneyRecordKey);
    return Array.isArray(pending) ? pending.length > 0 : pending !== null;
  } catch {
    return true;
  }
}
