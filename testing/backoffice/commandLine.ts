// The stand-in as `npm run backoffice` starts it: a process of its own under
// tsx, which compiles it first (from nothing on a first run).
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { noteStart, waitForStart } from '../starts';

export interface StandInProcess {
  /** The lines it printed, "key: value", by key ("base url", "control", "pairing code"…). */
  printed: Map<string, string>;
  /** SIGTERM, then its exit code once it has ended. */
  stop(): Promise<number | null>;
}

const tsx = fileURLToPath(new URL('../../node_modules/.bin/tsx', import.meta.url));
const main = fileURLToPath(new URL('./main.ts', import.meta.url));

/** Starts the stand-in with the demo seed on a free port; answers once it has printed the sign-in. */
export async function startFromCommandLine(): Promise<StandInProcess> {
  const since = Date.now();
  const child = spawn(tsx, [main, '--port', '0', '--seed', 'demo'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const printed = new Map<string, string>();
  let out = '';
  child.stdout!.setEncoding('utf8');
  child.stderr!.setEncoding('utf8');
  child.stdout!.on('data', (chunk: string) => {
    out += chunk;
    for (const line of out.split('\n')) {
      const at = line.indexOf(': ');
      if (at > 0) printed.set(line.slice(0, at), line.slice(at + 2));
    }
  });
  child.stderr!.on('data', (chunk: string) => (out += chunk));
  let ended: string | null = null;
  const exited = new Promise<number | null>((done) => {
    child.once('exit', (code, signal) => {
      ended = signal ?? `exit code ${code}`;
      done(code);
    });
    child.once('error', (error) => {
      ended = `not started: ${error.message}`;
      done(null);
    });
  });
  const stop = async () => {
    if (ended === null) child.kill('SIGTERM');
    return exited;
  };
  try {
    await waitForStart(
      {
        what: 'the stand-in (tsx testing/backoffice/main.ts)',
        since,
        output: () => out,
        failed: () => ended,
      },
      () => printed.has('cashier password'),
    );
  } catch (error) {
    await stop();
    throw error;
  }
  noteStart('the stand-in under tsx', since);
  return { printed, stop };
}
