import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { startProgram, until, type Program } from './harness';

const run = promisify(execFile);

interface WindowIcon {
  width: number;
  height: number;
  /** One 0xAARRGGBB value per pixel, rows top to bottom. */
  pixels: number[];
}

// The icon that the visible top-level window with this title publishes to the
// X server (_NET_WM_ICON: width, height, then the pixels), or undefined when it
// has none. GTK's hidden leader window carries the application's name, so only
// a viewable window counts.
async function windowIcon(title: string): Promise<WindowIcon | undefined> {
  const { stdout: tree } = await run('xwininfo', ['-root', '-tree']);
  for (const [, id, name] of tree.matchAll(/^\s+(0x[0-9a-f]+) "(.*)": \(/gm)) {
    if (name !== title) continue;
    const info = await run('xwininfo', ['-id', id]).catch(() => null);
    if (!info || !/Map State: IsViewable/.test(info.stdout)) continue;
    const { stdout } = await run(
      'xprop',
      ['-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+', '_NET_WM_ICON'],
      { maxBuffer: 16 << 20 },
    );
    const values = /^_NET_WM_ICON=(.*)$/m.exec(stdout)?.[1]?.split(',').map(Number);
    if (!values || values.length < 2 || values.some(Number.isNaN)) return undefined;
    const [width, height] = values;
    return { width, height, pixels: values.slice(2, 2 + width * height) };
  }
  return undefined;
}

function expectProgramIcon(icon: WindowIcon | undefined): void {
  expect(icon).toBeDefined();
  const { width, height, pixels } = icon!;
  expect([width, height, pixels.length]).toEqual([32, 32, 1024]);
  const alpha = (p: number) => p >>> 24;
  const [r, g] = [(p: number) => (p >>> 16) & 0xff, (p: number) => (p >>> 8) & 0xff];
  // Clear corners around the rounded tile, and the brand's red shards on it.
  for (const corner of [0, 31, 992, 1023]) expect(alpha(pixels[corner])).toBe(0);
  const shards = pixels.filter((p) => alpha(p) === 255 && r(p) > g(p) + 80).length;
  expect(shards).toBeGreaterThan(60);
}

const titles = { login: 'Вход в кассу', main: 'Vorn Касса', settings: 'Настройки кассы' };

describe('the window icon', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  it('is set on the login, main and settings windows, the same image on each', async () => {
    // The main window stays open only for a signed-in cashier.
    const user = { id: 'u1', tenantId: 't1', email: 'anna@shop.kz' };
    program = await startProgram({
      files: {
        'pos-session.json': {
          session: { accessToken: 'a', refreshToken: 'r', user, tenantId: 't1', storeId: 's1' },
        },
      },
    });
    const login = await until(() => windowIcon(titles.login), 'the login window icon');
    expectProgramIcon(login);

    await program.fire('open_main_window');
    const main = await until(() => windowIcon(titles.main), 'the main window icon');
    await program.switchTo('main');
    expect(await program.invoke('open_settings_window')).toEqual({ ok: null });
    const settings = await until(() => windowIcon(titles.settings), 'the settings window icon');

    expect(main).toEqual(login);
    expect(settings).toEqual(login);
  });
});
