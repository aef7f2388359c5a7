// Script dialogs (alert, confirm, prompt) of the program's pages are the
// program's own: titled with the window's title, modal to that window, their
// buttons in the system's language; none of them keeps the program from
// ending. Seen from the X server.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { deflateSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import {
  artifactsDir,
  descendants,
  startProgram,
  until,
  windowsOf,
  windowTool,
  type Program,
  type XWindow,
} from './harness';

const run = promisify(execFile);
const loginTitle = 'Вход в кассу';

// A binary PPM as a PNG file, for the test artifacts.
function savePng(ppm: Buffer, file: string): void {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = ppm.subarray(header[0].length);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    pixels.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (data: Buffer) => {
    let c = 0xffffffff;
    for (const byte of data) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 2, 0, 0, 0], 8);
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', head),
      chunk('IDAT', deflateSync(rows)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

describe('script dialogs of the program', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  // The page is held in the dialog until it is answered, so the dialog is
  // found and answered through the X server alone.
  async function openDialog(
    kind: 'alert' | 'confirm' | 'prompt' = 'confirm',
  ): Promise<{ dialog: XWindow; window: XWindow }> {
    await program!.driver.executeScript(
      `setTimeout(() => { window.__answer = window.${kind}('Сбросить привязку кассы?'); }, 0)`,
    );
    let found: { dialog: XWindow; window: XWindow } | undefined;
    await until(async () => {
      const windows = await windowsOf(program!.pid);
      const window = windows.find((w) => w.owner === '0');
      const dialog = windows.find((w) => w.owner !== '0');
      found = window && dialog ? { dialog, window } : undefined;
      return !!found;
    }, 'the confirmation dialog');
    return found!;
  }

  const answer = () => program!.driver.executeScript('return window.__answer');

  // The buttons' words come from the toolkit's translations for the system's
  // language; the pictures in the test artifacts show them.
  it.each(['ru', 'kk', 'en'])(
    'asks confirm() in a modal dialog of the window, titled as it, with %s buttons',
    async (language) => {
      program = await startProgram({ env: { LANG: 'C.UTF-8', LC_ALL: '', LANGUAGE: language } });
      const { dialog, window } = await openDialog();
      expect(window.title).toBe(loginTitle);
      expect(dialog).toMatchObject({ title: loginTitle, owner: window.id, modal: true });

      mkdirSync(artifactsDir, { recursive: true });
      const ppm = join(tmpdir(), `script-dialog-${process.pid}-${language}.ppm`);
      await until(async () => {
        await run(windowTool, ['capture', dialog.id, ppm]);
        // Drawn: more than the background colour.
        return new Set(readFileSync(ppm).subarray(-30000)).size > 8;
      }, 'the dialog drawn');
      savePng(readFileSync(ppm), join(artifactsDir, `script-dialog-${language}.png`));
      rmSync(ppm);

      // Enter takes the default button, OK.
      await run(windowTool, ['key', dialog.id, 'Return']);
      await until(async () => (await windowsOf(program!.pid)).length === 1, 'the dialog closed');
      expect(await answer()).toBe(true);

      // Closing the dialog is "cancel".
      const again = await openDialog();
      await run(windowTool, ['close', again.dialog.id]);
      await until(async () => (await windowsOf(program!.pid)).length === 1, 'the dialog closed');
      expect(await answer()).toBe(false);
    },
  );

  // The program ends the regular way with a dialog open: the dialog is closed
  // unanswered ("cancel"), the window closes, and what the stores hold is
  // written (a store saved only at the end shows it) before exit code 0.
  it.each([
    { kind: 'alert', end: 'SIGTERM' },
    { kind: 'confirm', end: 'SIGTERM' },
    { kind: 'prompt', end: 'SIGTERM' },
    { kind: 'prompt', end: 'SIGINT' },
    { kind: 'alert', end: 'SIGTERM after its web process was killed' },
    { kind: 'confirm', end: "the window's close button" },
  ] as const)('ends on $end with $kind open', async ({ kind, end }) => {
    program = await startProgram();
    const { ok: rid } = await program.invoke('plugin:store|load', {
      path: 'pos-session.json',
      options: { autoSave: false },
    });
    await program.invoke('plugin:store|set', { rid, key: 'open', value: kind });
    const { window } = await openDialog(kind);

    if (end.includes('web process')) {
      const web = descendants(program.pid).filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      });
      expect(web.length).toBeGreaterThan(0);
      for (const pid of web) process.kill(pid, 'SIGKILL');
      await until(
        async () => web.every((pid) => !existsSync(`/proc/${pid}`)),
        'the web process gone',
      );
    }
    if (end === "the window's close button") await run(windowTool, ['close', window.id]);
    else process.kill(program.pid, end.startsWith('SIGINT') ? 'SIGINT' : 'SIGTERM');

    expect(await program.exited).toBe(0);
    expect(JSON.parse(readFileSync(join(program.dataDir, 'pos-session.json'), 'utf8'))).toEqual({
      open: kind,
    });
  });
});
