// Loaded on demand only (dynamic import), so it ships as a chunk of its own.
import { shellBridge } from './shell';

/** The application's compiled-in version. */
export async function getVersion(): Promise<string> {
  return (await shellBridge().invoke('plugin:app|version')) as string;
}
