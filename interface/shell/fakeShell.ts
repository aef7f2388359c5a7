// Test support: a stand-in for the desktop shell's channel that keeps store
// files in memory the way the store plugin does (one content per file).
import { vi } from 'vitest';

type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  /** Every call as [command, arguments]. */
  invoke: ReturnType<
    typeof vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>
  >;
  /** Store file contents by file name. */
  files: Map<string, Map<string, unknown>>;
  /** Commands of one name that were called. */
  calls(cmd: string): Record<string, unknown>[];
}

/**
 * Installs `window.__shell__` (and the OS facts the shell hands the page).
 * `answers` replaces or adds commands; an answer that throws is a refusal.
 */
export function installFakeShell(
  answers: Record<string, Answer> = {},
  os: { platform: string; arch: string } = { platform: 'linux', arch: 'x86_64' },
): FakeShell {
  const files = new Map<string, Map<string, unknown>>();
  const byRid = new Map<number, Map<string, unknown>>();
  const fileOf = (args: Record<string, unknown>) => {
    const file = byRid.get(args.rid as number);
    if (!file) throw `no store is loaded with rid ${String(args.rid)}`;
    return file;
  };

  const builtIn: Record<string, Answer> = {
    'plugin:store|load': (args) => {
      const path = args.path as string;
      if (!files.has(path)) files.set(path, new Map());
      const rid = byRid.size + 1;
      byRid.set(rid, files.get(path)!);
      return rid;
    },
    'plugin:store|get': (args) => {
      const file = fileOf(args);
      const key = args.key as string;
      return [file.has(key) ? file.get(key) : null, file.has(key)];
    },
    'plugin:store|set': (args) => {
      fileOf(args).set(args.key as string, args.value);
      return null;
    },
    'plugin:store|delete': (args) => fileOf(args).delete(args.key as string),
    'plugin:os|hostname': () => 'till-host',
    'plugin:app|version': () => '0.1.1',
  };
  const table = { ...builtIn, ...answers };

  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    const answer = table[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    // Answers arrive as JSON, never as the objects the page handed over.
    const value = answer(args);
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  });

  window.__shell__ = { label: 'login', invoke, listen: () => () => {} };
  Object.defineProperty(window, '__shell_os__', { value: os, configurable: true });

  return {
    invoke,
    files,
    calls: (cmd) =>
      invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args ?? {}),
  };
}

export function removeFakeShell(): void {
  delete window.__shell__;
  delete window.__shell_os__;
}
