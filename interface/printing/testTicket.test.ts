import { describe, expect, it, vi } from 'vitest';
import { buildTestTicket, toPrintableAscii } from './testTicket';

const at = new Date('2026-03-08T21:05:09.987Z');
const text = (bytes: Uint8Array) => String.fromCharCode(...bytes);

describe('test ticket', () => {
  it('is 115 bytes for an empty name, byte for byte', () => {
    const bytes = buildTestTicket('', at);
    expect(bytes.length).toBe(115);
    expect(text(bytes)).toBe(
      '\x1b@\x1ba\x01' +
        'VORN POS\nTest print / probnaya pechat\nDevice: -\n2026-03-08 21:05:09\n' +
        '-'.repeat(32) +
        '\nOK\n\n\n\n\x1dV\x00',
    );
  });

  it.each([
    ['Касса 2', 'Device: ????? 2'],
    ['   ', 'Device:    '],
    ['Till 🧾', 'Device: Till ??'],
    ['a\x1bb\nc', 'Device: a?b?c'],
    ['Kasse\t1', 'Device: Kasse?1'],
  ])('prints the name %j as %j', (name, line) => {
    expect(text(buildTestTicket(name, at)).split('\n')[2]).toBe(line);
  });

  it('shows UTC even in the shop time zone', () => {
    vi.stubEnv('TZ', 'Asia/Almaty');
    try {
      expect(at.getHours()).not.toBe(21); // the zone really changed
      expect(text(buildTestTicket('x', at)).split('\n')[3]).toBe('2026-03-08 21:05:09');
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it('keeps only printable ASCII, one mark per UTF-16 unit', () => {
    expect(toPrintableAscii(' ~\x7f\x1fé😀')).toBe(' ~?????');
  });
});
