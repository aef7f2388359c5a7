// How the settings form turns what the cashier types or picks into the
// settings record. Number fields read their text as the browser gives it (an
// empty text for anything that is not a number).
import type { PaperWidth, PrinterSetting } from '../shell/settings';

export type PrinterKind = PrinterSetting['kind'];

export const printerKinds: readonly PrinterKind[] = ['none', 'tcp', 'serial'];

export const baudRates: readonly number[] = [9600, 19200, 38400, 57600, 115200];

export const paperWidths: readonly PaperWidth[] = [58, 80];

const defaultPrinterPort = 9100;
const defaultLockMinutes = 30;

export function isPrinterKind(value: unknown): value is PrinterKind {
  return value === 'none' || value === 'tcp' || value === 'serial';
}

/** A number typed into a field; nothing when it is empty, 0 or not a number. */
function typedNumber(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isFinite(value) && value !== 0 ? value : undefined;
}

/**
 * A fresh printer record of `kind`: nothing of the kind it replaces survives.
 * A serial printer starts on the first listed port.
 */
export function freshPrinter(kind: PrinterKind, ports: readonly string[]): PrinterSetting {
  switch (kind) {
    case 'tcp':
      return { kind: 'tcp', host: '', port: defaultPrinterPort, width: 58 };
    case 'serial':
      return { kind: 'serial', port: ports[0] ?? '', baudRate: 9600, width: 58 };
    default:
      return { kind: 'none' };
  }
}

/** The printer's TCP port: the number typed, or 9100 for an empty field, 0 or a non-number. */
export function printerPortFromField(text: string): number {
  return typedNumber(text) ?? defaultPrinterPort;
}

/** Minutes before the lock: at least 1; an empty field, 0 or a non-number gives 30. */
export function lockMinutesFromField(text: string): number {
  return Math.max(1, typedNumber(text) ?? defaultLockMinutes);
}

/** Paper width: 80 when 80 was picked, else 58. */
export function widthFromField(text: string): PaperWidth {
  return Number(text) === 80 ? 80 : 58;
}

/** The back-office address without blanks at either end. */
export function serverUrlFromField(text: string): string {
  return text.trim();
}

/** The text of a failure, whether it was rejected with a text or an error. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
