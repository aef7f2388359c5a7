/**
 * The channel the desktop shell injects into every page before any page
 * script runs. Its presence alone means the page runs inside the shell.
 */
export interface ShellBridge {
  /** The window's label, e.g. "login", "main" or "settings". */
  readonly label: string;
  /**
   * Calls a native command: plugin commands as "plugin:<plugin>|<command>",
   * program commands by bare name. Resolves with the JSON result; rejects
   * with the error text as a plain string.
   */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; returns the function that unsubscribes. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __shell__?: ShellBridge;
  }
}

export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.__shell__ != null;
}

/** The shell's channel; only for code that runs inside the shell. */
export function shellBridge(): ShellBridge {
  const bridge = window.__shell__;
  if (!bridge) throw new TypeError('the desktop shell is not available');
  return bridge;
}
