// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
// Outside the shell there is no channel and the call fails where it is made.

export function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return window.__shell__!.invoke(cmd, args);
}
