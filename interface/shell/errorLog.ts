import { isDesktopShell } from '../platform/shell';

/** A longer record is cut: the log keeps a small file. */
const recordLimit = 4000;

/**
 * Writes an error record into the program's log (the page's console in a
 * plain browser). Never fails: a record that cannot be written is dropped.
 */
export async function logError(message: string): Promise<void> {
  const record = message.length > recordLimit ? `${message.slice(0, recordLimit)}…` : message;
  try {
    if (isDesktopShell()) {
      await (await import('../platform/log')).error(record);
    } else {
      console.error(record);
    }
  } catch {
    // Nowhere left to tell.
  }
}
