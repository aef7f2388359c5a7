// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
import { shellBridge } from './shell';

interface KnownOsFacts {
  platform: string;
  arch: string;
}

declare global {
  interface Window {
    /** Platform facts the shell places in every page beforehand. */
    __shell_os__?: KnownOsFacts;
  }
}

/** The operating system's platform name, e.g. "linux" or "windows"; no request. */
export function platform(): string {
  return window.__shell_os__!.platform;
}

/** The processor architecture, e.g. "x86_64"; no request. */
export function arch(): string {
  return window.__shell_os__!.arch;
}

/** The machine's host name, or null when it has none. */
export async function hostname(): Promise<string | null> {
  return (await shellBridge().invoke('plugin:os|hostname')) as string | null;
}
