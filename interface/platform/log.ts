// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
//
// Records in the program's log, written by the shell's log plugin (standard
// output and the log file). Failures reject with the shell's text.
import { shellBridge } from './shell';

/** The plugin's levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error. */
export type LogLevel = 1 | 2 | 3 | 4 | 5;

export async function log(level: LogLevel, message: string): Promise<void> {
  await shellBridge().invoke('plugin:log|log', { level, message });
}

export function error(message: string): Promise<void> {
  return log(5, message);
}
