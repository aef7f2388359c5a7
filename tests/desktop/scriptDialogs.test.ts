// Script dialogs (alert, confirm, prompt) of the program's pages are the
// program's own: titled with the window's title, modal to that window, their
// buttons in the system's language; none of them keeps the program from
// ending. Seen from the X server.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import {
  artifactsDir,
  descendants,
  savePng,
  startProgram,
  until,
  windowsOf,
  windowTool,
  type Program,
  type XWindow,
} from './harness';

const run = promisify(execFile);
const loginTitle = 'Вход в кассу';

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
