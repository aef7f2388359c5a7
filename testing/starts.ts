// How long the suites wait for a program they start to come up: the stand-in
// back office under tsx, the real program with its page, WebKitWebDriver,
// Chromium. One number for all of them, set here.
import { appendFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * A first start on a loaded machine. A newcomer's first `scripts/test` starts
 * everything from cold caches (tsx compiles the stand-in from nothing, the web
 * engine reads its libraries from disk) while the desktop entries, lint and
 * the unit suite start beside it: the stand-in's start, 2 s alone, took 22 s
 * there. A minute leaves room for more than twice that; a program that has not
 * come up by then is broken, not slow. `scripts/test` prints the longest start
 * of each kind that the run saw.
 */
export const coldStartMs = 60_000;

export interface Starting {
  /** Who is starting, as the error names it: "the stand-in", "WebKitWebDriver". */
  what: string;
  /** When the start began (epoch ms): steps of one start share its wait. */
  since: number;
  /** What it printed so far. */
  output(): string;
  /** Why it will not come up (it ended, it refused), or null while it still may. */
  failed(): string | null;
}

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;

/**
 * Waits until `ready` answers something, at most `coldStartMs` from `starting.since`.
 * A program that fails first, or does not come up in time, fails with how long
 * it was waited for and what it printed, so whoever meets it sees which program
 * was slow. A probe that hangs is waited for only until the deadline.
 */
export async function waitForStart<T>(
  starting: Starting,
  ready: () => Promise<T | undefined | null | false> | T | undefined | null | false,
): Promise<T> {
  const deadline = starting.since + coldStartMs;
  let last: unknown;
  const failure = (why: string) =>
    new Error(
      `${starting.what} ${why}${last ? ` (last: ${String(last)})` : ''}; it printed:\n` +
        (starting.output().trim() || '(nothing)'),
    );
  for (;;) {
    const failed = starting.failed();
    if (failed !== null) {
      throw failure(`failed (${failed}) ${seconds(Date.now() - starting.since)} into its start`);
    }
    const left = deadline - Date.now();
    if (left <= 0) throw failure(`did not come up within ${seconds(coldStartMs)}`);
    const probing = new AbortController();
    try {
      const value = await Promise.race([
        Promise.resolve().then(ready),
        sleep(left, undefined, { signal: probing.signal }),
      ]);
      if (value) return value;
    } catch (error) {
      last = error;
    } finally {
      probing.abort();
    }
    await sleep(50);
  }
}

/**
 * Keeps how long a start took in TEST_ARTIFACTS/starts.log ("<ms>\t<what>"),
 * from which `scripts/test` prints the longest of each kind. Nothing outside
 * the test command.
 */
export function noteStart(what: string, since: number): void {
  const dir = process.env.TEST_ARTIFACTS;
  if (!dir) return;
  try {
    mkdirSync(dir, { recursive: true });
    appendFileSync(join(dir, 'starts.log'), `${Date.now() - since}\t${what}\n`);
  } catch {
    // A measurement only: a check never fails for it.
  }
}
