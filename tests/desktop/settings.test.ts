// The settings window in the real program: opened from the login window and
// from the main window (always the one window), a test ticket printed to a
// network printer on 127.0.0.1 and to a pseudo-terminal standing in for a
// serial port, the settings saved, and the login window taking them up when
// it is back in front.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { createServer, type Server, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { shellCopyFor, type Locale } from '../../interface/i18n';
import { buildTestTicket } from '../../interface/printing/testTicket';
import { waitForStart } from '../../testing/starts';
import { until, visibleWindows, type Program } from './harness';
import { workspaceSuite } from './workspaceHarness';

const settingsTitle = shellCopyFor('ru').settings.title;

/**
 * A pseudo-terminal whose other side the test reads: `script` runs a shell on
 * a new terminal, which names itself, turns raw and waits; what the program
 * writes to that terminal comes out of `script`.
 */
class PseudoTerminal {
  private output = Buffer.alloc(0);
  private mark = 0;
  private readonly process: ChildProcess;
  private readonly startedAt = Date.now();
  name = '';

  constructor() {
    this.process = spawn(
      'script',
      ['-q', '-c', 'tty; stty raw -echo; exec sleep 600', '/dev/null'],
      {
        stdio: ['pipe', 'pipe', 'ignore'],
      },
    );
    this.process.stdout!.on('data', (chunk: Buffer) => {
      this.output = Buffer.concat([this.output, chunk]);
    });
  }

  async open(): Promise<void> {
    const line = await waitForStart(
      {
        what: 'script (the pseudo-terminal)',
        since: this.startedAt,
        output: () => this.output.toString('latin1'),
        failed: () =>
          this.process.exitCode === null ? null : `exit code ${this.process.exitCode}`,
      },
      () => /^(\/dev\/pts\/\d+)\r?\n/.exec(this.output.toString('latin1')),
    );
    this.name = line[1];
    this.mark = line[0].length;
  }

  /** Everything written to the terminal since the last call, once it holds `length` bytes. */
  async received(length: number): Promise<Uint8Array> {
    await until(
      async () => this.output.length - this.mark >= length,
      `${length} bytes on the terminal`,
    );
    const bytes = new Uint8Array(this.output.subarray(this.mark));
    this.mark = this.output.length;
    return bytes;
  }

  /** The kernel's major and minor number of the terminal. */
  number(): string {
    const device = statSync(this.name).rdev;
    return `${Math.floor(device / 256) & 0xfff}:${(device & 0xff) | (Math.floor(device / 4096) & ~0xff)}`;
  }

  close(): void {
    this.process.kill();
  }
}

/**
 * A copy of the kernel's device tree for the program's serial commands: the
 * terminal is a serial port by its number, and one USB port is listed.
 */
function deviceTree(terminal: PseudoTerminal): string {
  const root = mkdtempSync(join(tmpdir(), 'vorn-devices-'));
  const device = (name: string, driver: string, entry: string) => {
    mkdirSync(join(root, 'devices', name, 'x'), { recursive: true });
    mkdirSync(join(root, 'bus', driver), { recursive: true });
    symlinkSync(join(root, 'bus', driver), join(root, 'devices', name, 'driver'));
    mkdirSync(entry, { recursive: true });
    symlinkSync(join(root, 'devices', name), join(entry, 'device'));
  };
  device('terminal', 'test_uart', join(root, 'dev', 'char', terminal.number()));
  device('usb', 'usb_serial', join(root, 'class', 'tty', 'ttyUSB7'));
  return root;
}

/** A network printer on 127.0.0.1 that keeps what it receives. */
async function networkPrinter(): Promise<{
  server: Server;
  port: number;
  received: () => Uint8Array;
}> {
  const chunks: Buffer[] = [];
  const server = createServer((socket: Socket) => socket.on('data', (chunk) => chunks.push(chunk)));
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return {
    server,
    port: (server.address() as { port: number }).port,
    received: () => new Uint8Array(Buffer.concat(chunks)),
  };
}

/** The ticket `bytes` must be, read from its own time line, and that time. */
function expectedTicket(bytes: Uint8Array, deviceName: string): { ticket: Uint8Array; time: Date } {
  const lines = Buffer.from(bytes).toString('latin1').split('\n');
  const time = new Date(`${lines[3].replace(' ', 'T')}Z`);
  return { ticket: buildTestTicket(deviceName, time), time };
}

describe('the settings window of the program', () => {
  const suite = workspaceSuite();
  const { script, text, press } = suite.page;
  let terminal: PseudoTerminal;
  let tree: string;

  beforeEach(async () => {
    terminal = new PseudoTerminal();
    await terminal.open();
    tree = deviceTree(terminal);
  });

  afterEach(() => {
    terminal.close();
    rmSync(tree, { recursive: true, force: true });
  });

  const settingsWindows = async () =>
    (await visibleWindows()).filter((window) => window.title === settingsTitle);

  /** Sets a select the way a pick does. */
  const choose = (id: string, value: string) =>
    script(
      `const select = document.getElementById(arguments[0]);
       select.value = arguments[1];
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      id,
      value,
    );

  /**
   * Replaces what a text field holds, as typing would. Keys reach the window
   * that has the X input focus, which the program's second window need not
   * have under a bare X server, so the value is set the way the browser sets
   * it for a keystroke.
   */
  const type = (id: string, value: string) =>
    script(
      `const field = document.getElementById(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[1]);
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      id,
      value,
    );

  const fieldValue = (id: string) =>
    script<string>('return document.getElementById(arguments[0]).value', id);

  const status = () => text('pos-settings-status');

  const start = (settings: Record<string, unknown>): Promise<Program> =>
    suite.startPaired(settings, { POS_TEST_DEVICE_TREE: tree });

  it('opens once from the login window, prints to a pseudo-terminal and a network printer, saves, and the login window takes the language when back in front', async () => {
    const printer = await networkPrinter();
    try {
      const serial = { kind: 'serial', port: terminal.name, baudRate: 19200, width: 80 };
      const program = await start({ locale: 'ru', deviceName: 'Till 3', printer: serial });
      await suite.page.shown('pos-login-form');
      await press('pos-login-settings');
      await until(async () => (await settingsWindows()).length === 1, 'the settings window');
      await press('pos-login-settings');
      await program.switchTo('settings');
      await suite.page.shown('pos-settings-screen');
      expect((await settingsWindows()).length).toBe(1);

      // The stored terminal is not among the listed ports; the select shows
      // none of them, and the test print goes to the terminal.
      await until(
        async () =>
          (
            await script<string[]>(
              'return [...document.querySelectorAll("#pos-settings-serial-port option:not([hidden])")].map((o) => o.value)',
            )
          ).join() === '/dev/ttyUSB7',
        'the listed port',
      );
      expect(await fieldValue('pos-settings-serial-port')).toBe('');
      expect(await text('pos-settings-device-id')).toContain(suite.seed.deviceId);
      const before = Date.now();
      await press('pos-settings-test-print');
      const onTerminal = await terminal
        .received(buildTestTicket('Till 3').length)
        .catch(async (error) => {
          throw new Error(`${String(error)}; the window says ${await status()}`);
        });
      const sent = expectedTicket(onTerminal, 'Till 3');
      expect(onTerminal).toEqual(sent.ticket);
      expect(sent.time.getTime()).toBeGreaterThanOrEqual(Math.floor(before / 1000) * 1000);
      expect(sent.time.getTime()).toBeLessThanOrEqual(Date.now());
      await until(
        async () => (await status()) === shellCopyFor('ru').settings.testPrintOk,
        'the printed notice',
      );
      await program.screenshot('settings-ru-serial-printed.png');

      // A network printer, unsaved, with a changed name.
      await choose('pos-settings-printer-kind', 'tcp');
      expect(await fieldValue('pos-settings-port')).toBe('9100');
      await type('pos-settings-host', '127.0.0.1');
      await type('pos-settings-port', String(printer.port));
      await type('pos-settings-device-name', 'Till 4');
      await press('pos-settings-test-print');
      const length = buildTestTicket('Till 4').length;
      await until(async () => printer.received().length === length, 'the ticket at the printer');
      expect(printer.received()).toEqual(expectedTicket(printer.received(), 'Till 4').ticket);

      // A printer that is not there: the native refusal, after the window's own words.
      await type('pos-settings-port', '1');
      await press('pos-settings-test-print');
      await until(
        async () =>
          (await status())?.startsWith('Принтер не ответил: ') && (await status()) !== null,
        'the refusal',
      );
      expect(await status()).toBe('Принтер не ответил: Connection refused (os error 111)');
      await script(
        'window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" })',
      );
      await program.screenshot('settings-ru-printer-refused.png');

      await choose('pos-settings-locale', 'en');
      expect(await text('pos-settings-title')).toBe(shellCopyFor('en').settings.title);
      await choose('pos-settings-theme', 'dark');
      await press('pos-settings-save');
      await until(async () => (await status()) === shellCopyFor('en').settings.saved, 'saved');

      // The login window takes the saved language when it is back in front.
      await program.switchTo('login');
      expect(await text('pos-login-settings')).toBe(shellCopyFor('ru').status.settings);
      await program.invoke('open_login_window');
      await until(
        async () => (await text('pos-login-settings')) === shellCopyFor('en').status.settings,
        'the login window in English',
      );
      expect(
        await script<boolean>('return document.documentElement.classList.contains("dark")'),
      ).toBe(true);
    } finally {
      printer.server.close();
    }
  });

  it('opens once from the main window, with the releases of the signed-in till, in every language and theme', async () => {
    const program = await suite.signIn({
      locale: 'ru',
      printer: { kind: 'tcp', host: '192.168.1.50', port: 9100, width: 80 },
    });
    for (let opened = 0; opened < 2; opened += 1) {
      await program.switchTo('main');
      await press('pos-app-menu-toggle');
      await press('pos-app-settings');
      await until(async () => (await settingsWindows()).length === 1, 'one settings window');
    }
    await program.switchTo('settings');
    await suite.page.shown('pos-versions');
    expect((await settingsWindows()).length).toBe(1);

    for (const locale of ['ru', 'kk', 'en'] as Locale[]) {
      const copy = shellCopyFor(locale);
      await choose('pos-settings-locale', locale);
      for (const theme of ['light', 'dark'] as const) {
        await choose('pos-settings-theme', theme);
        // An edit clears the last message, so the next one is this save's.
        await type('pos-settings-device-name', `Касса ${locale} ${theme}`);
        await suite.page.gone('pos-settings-status');
        await press('pos-settings-save');
        await until(async () => (await status()) === copy.settings.saved, `saved in ${locale}`);
        expect(
          await script<boolean>('return document.documentElement.classList.contains("dark")'),
        ).toBe(theme === 'dark');
        expect(await text('pos-versions')).toContain(copy.updates.versions);
        await script('window.scrollTo({ top: 0, behavior: "instant" })');
        await program.screenshot(`settings-${locale}-${theme}-top.png`);
        await script(
          'window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" })',
        );
        await program.screenshot(`settings-${locale}-${theme}-bottom.png`);
      }
    }
  });
});
