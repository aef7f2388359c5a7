// The test ticket: a short ESC/POS document that proves the printer
// connection works. Plain ASCII, centred, then a full cut; the same bytes for
// every paper width.

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;

/** Replaces every UTF-16 code unit outside space..tilde with "?". */
export function toPrintableAscii(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    out += unit >= 0x20 && unit <= 0x7e ? text[i] : '?';
  }
  return out;
}

export function buildTestTicket(deviceName: string, time: Date = new Date()): Uint8Array {
  const name = toPrintableAscii(deviceName) || '-';
  const lines = [
    'VORN POS',
    'Test print / probnaya pechat',
    `Device: ${name}`,
    time.toISOString().replace('T', ' ').slice(0, 19),
    '-'.repeat(32),
    'OK',
  ];
  const bytes: number[] = [ESC, 0x40, ESC, 0x61, 0x01];
  for (const line of lines) {
    for (const char of toPrintableAscii(line)) bytes.push(char.charCodeAt(0));
    bytes.push(LF);
  }
  bytes.push(LF, LF, LF, GS, 0x56, 0x00);
  return Uint8Array.from(bytes);
}
