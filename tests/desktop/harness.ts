// Runs the real program (its automation build) on the current X display and
// drives its windows through WebKitWebDriver attached to the running process.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';
import { onTestFailed } from 'vitest';
import { noteStart, waitForStart } from '../../testing/starts';

const run = promisify(execFile);
const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

export const programPath = resolve(
  repoRoot,
  process.env.POS_AUTOMATION_BIN ?? 'build/native/tests/desktop/vorn-pos-automation',
);
export const artifactsDir = resolve(repoRoot, process.env.TEST_ARTIFACTS ?? 'build/test-artifacts');

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePort(port));
    });
  });
}

/** Whether something listens on the port of 127.0.0.1. */
function listening(port: number): Promise<boolean> {
  return new Promise<boolean>((done) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.destroy(), done(true)));
    socket.once('error', () => done(false));
  });
}

export async function until<T>(
  probe: () => Promise<T | undefined | false>,
  what: string,
  // Room for a program sharing the machine with the other suites' programs.
  ms = 20_000,
): Promise<T> {
  const deadline = Date.now() + ms;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
}

/** Every process below `pid`, as /proc shows them now. */
export function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // "pid (name) state ppid …"; the name may hold spaces and parentheses.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // The process ended while the table was read.
    }
  }
  const found: number[] = [];
  const pending = [pid];
  while (pending.length > 0) {
    for (const child of children.get(pending.pop()!) ?? []) {
      found.push(child);
      pending.push(child);
    }
  }
  return found;
}

/** A process's name as the kernel keeps it (cut to 15 characters); '' once it has ended. */
function processName(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

/**
 * Whether a WebDriver command failed because the automation session is gone:
 * the driver no longer knows it (the program, or the web process of the page
 * the session drives, has ended under it) or the driver itself is gone.
 */
export function sessionLost(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  if (error.name === 'NoSuchSessionError') return true;
  const code = (error as { code?: unknown }).code;
  return code === 'ECONNREFUSED' || code === 'ECONNRESET';
}

export interface TopLevelWindow {
  title: string;
  width: number;
  height: number;
  x: number;
  y: number;
  resizable: boolean;
}

// The program's visible top-level windows, as the X server sees them.
export async function visibleWindows(): Promise<TopLevelWindow[]> {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  const windows: TopLevelWindow[] = [];
  for (const line of stdout.split('\n')) {
    const match =
      /^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(
        line,
      );
    if (!match) continue;
    const [, id, title, width, height, x, y] = match;
    const info = await run('xwininfo', ['-id', id]).catch(() => null);
    if (!info || !/Map State: IsViewable/.test(info.stdout)) continue;
    const hints = (await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']).catch(() => ({ stdout: '' })))
      .stdout;
    const min = /minimum size: (\d+) by (\d+)/.exec(hints);
    const max = /maximum size: (\d+) by (\d+)/.exec(hints);
    const fixed = !!min && !!max && min[1] === max[1] && min[2] === max[2];
    windows.push({ title, width: +width, height: +height, x: +x, y: +y, resizable: !fixed });
  }
  return windows;
}

/** The suite's own X client (x_window_tool.cpp), built beside the program. */
export const windowTool = join(dirname(programPath), 'x-window-tool');

export interface XWindow {
  id: string;
  title: string;
  owner: string;
  modal: boolean;
}

/** The mapped top-level windows of a process, with their owner and modality. */
export async function windowsOf(pid: number): Promise<XWindow[]> {
  const { stdout } = await run(windowTool, ['list', String(pid)]);
  return stdout
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [id, title, owner, modal] = line.split('\t');
      return { id, title, owner, modal: modal === '1' };
    });
}

/**
 * Types the text into the process's window as a barcode scanner does: key
 * events from the X server, `gapMs` apart ("\n" is Enter). The window gets
 * the input focus first; the page's focused element takes the keys.
 * Answers the wall-clock time (ms since the epoch) at which each key went down.
 */
export async function typeAsScanner(pid: number, text: string, gapMs = 5): Promise<number[]> {
  const [window] = await windowsOf(pid);
  if (!window) throw new Error(`no window of process ${pid} to type into`);
  const { stdout } = await run(windowTool, ['type', window.id, String(gapMs), text]);
  return stdout.split('\n').filter(Boolean).map(Number);
}

export interface Program {
  driver: WebDriver;
  /** Whether the program's own process still runs. */
  running(): boolean;
  /** The web processes of its pages that run now: none once a page's process has ended. */
  pageProcesses(): number[];
  /**
   * In plain words, for a check that lost its automation session: whether the
   * program still runs (or when and how it ended, and whether the checks had
   * asked it to), its web page processes, and whether WebKitWebDriver still runs.
   */
  state(): string;
  /** The program's per-user data directory (XDG_DATA_HOME/<identifier>). */
  dataDir: string;
  pid: number;
  exited: Promise<number | null>;
  /** The text the program wrote to standard output and error. */
  output(): string;
  /** Calls a command from the current window's page; resolves {ok} or {err}. */
  invoke(command: string, args?: object): Promise<{ ok?: unknown; err?: unknown }>;
  /** Calls a command and does not wait: for commands that close the calling page. */
  fire(command: string, args?: object): Promise<void>;
  /** Switches the driver to the window whose page has this label. */
  switchTo(label: string): Promise<void>;
  screenshot(name: string): Promise<string>;
  stop(): Promise<void>;
  /**
   * Cuts the power: the program and its web view helpers get SIGKILL at once.
   * The home stays for a next start (`ProgramOptions.home`); `stop` is not needed after it.
   */
  powerCut(): Promise<void>;
  /**
   * Ends the program as the system does at shutdown: SIGTERM, then waits for
   * it to exit. The home stays for a next start, as after `powerCut`.
   */
  terminate(): Promise<void>;
  /** The home directory the program ran in. */
  home: string;
}

export interface ProgramOptions {
  /** Further environment variables for the program (the test build's own switches). */
  env?: Record<string, string>;
  /** Store files the program finds in its data directory at start, by file name. */
  files?: Record<string, Record<string, unknown>>;
  /** A home to start in again (that of a program whose power was cut); a fresh one by default. */
  home?: string;
}

export async function startProgram(options: ProgramOptions = {}): Promise<Program> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'vorn-desktop-'));
  const dataDir = join(home, 'data', 'kz.vorn.pos');
  if (options.files) {
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    for (const [name, content] of Object.entries(options.files)) {
      writeFileSync(join(dataDir, name), JSON.stringify(content), { mode: 0o600 });
    }
  }
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  let output = '';
  const startedAt = Date.now();
  const seconds = (at: number) => `${Math.round((at - startedAt) / 100) / 10} s`;
  /** When the checks asked the program to end (stop, terminate, power cut); null while they have not. */
  let askedAt: number | null = null;
  let ended: { at: number; how: string } | null = null;
  const app = spawn(programPath, [], {
    env: {
      ...process.env,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_STATE_HOME: join(home, 'state'),
      XDG_CONFIG_HOME: join(home, 'config'),
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  app.stdout!.on('data', (chunk) => (output += chunk));
  app.stderr!.on('data', (chunk) => (output += chunk));
  const exited = new Promise<number | null>((done) =>
    app.once('exit', (code, signal) => {
      // Said with who ended it: a program that ends by itself and one the
      // checks ended after a failure would otherwise print the same line.
      ended = { at: Date.now(), how: signal ?? `exit code ${code}` };
      const cause =
        askedAt === null
          ? 'by itself, the checks had not asked it to'
          : `the checks asked it to end ${seconds(askedAt)} after its start`;
      output += `\n[the program ended: ${ended.how}, ${seconds(ended.at)} after its start; ${cause}]\n`;
      done(code);
    }),
  );
  let webdriver: ChildProcess | undefined;
  let driverOutput = '';
  let driverEnded: string | null = null;
  /** The program and its web view helpers get SIGKILL at once, and so does the driver. */
  const cutPower = async () => {
    for (const pid of [app.pid!, ...descendants(app.pid!)]) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
    webdriver?.kill('SIGKILL');
    await exited;
  };
  // A failed check shows what the program and the driver said: a window that
  // vanished or a session that ended is otherwise a bare timeout.
  try {
    onTestFailed(() => {
      console.error(`program output:\n${output}\nWebKitWebDriver:\n${driverOutput}`);
    });
  } catch {
    // Started outside a test (a hook): nothing to attach to.
  }

  // The whole start (the program, its driver, the session and the page) shares one wait.
  const starting = {
    what: 'the program',
    since: startedAt,
    output: () => output,
    failed: () => ended?.how ?? null,
  };
  let driver: WebDriver;
  try {
    await waitForStart(starting, () => listening(inspectorPort));
    webdriver = spawn(
      'WebKitWebDriver',
      [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
    webdriver.stderr!.on('data', (chunk) => (driverOutput += chunk));
    webdriver.once('exit', (code, signal) => {
      driverEnded = `${signal ?? `exit code ${code}`}, ${seconds(Date.now())} after the program's start`;
      if (askedAt === null) driverOutput += `\n[WebKitWebDriver ended: ${driverEnded}]\n`;
    });
    let refused: unknown = null;
    const driverStarting = {
      what: 'WebKitWebDriver',
      since: startedAt,
      output: () => driverOutput,
      failed: () => (refused ? `it refused a session: ${String(refused)}` : driverEnded),
    };
    await waitForStart(driverStarting, () => listening(driverPort));
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${driverPort}`));
    driver = WebDriver.createSession(executor, new Capabilities());
    const session = driver.getSession().catch((error: unknown) => {
      refused = error;
      return undefined;
    });
    await waitForStart(driverStarting, () => session);
    await waitForStart(
      { ...starting, what: "the program's page" },
      async () => (await driver.executeScript('return document.readyState')) === 'complete',
    );
  } catch (error) {
    askedAt = Date.now();
    await cutPower();
    if (!options.home) rmSync(home, { recursive: true, force: true });
    throw error;
  }
  noteStart('the program (its driver, session and page)', startedAt);
  // The web view's helper processes, known while the program still runs: a
  // program that ends by itself leaves them orphaned and out of sight.
  const helpers = new Set(descendants(app.pid!));

  const program: Program = {
    driver,
    home,
    dataDir,
    pid: app.pid!,
    exited,
    output: () => output,
    running: () => ended === null,
    pageProcesses: () =>
      descendants(app.pid!).filter((pid) => processName(pid) === 'WebKitWebProces'),
    state() {
      const now = Date.now();
      const pages = program.pageProcesses();
      const programSays =
        ended === null
          ? `the program is still running (process ${app.pid}, ${seconds(now)} after its start), ` +
            `its web page processes: ${pages.length > 0 ? pages.join(', ') : 'none'}`
          : `the program has ended (${ended.how}) ${Math.round((now - ended.at) / 100) / 10} s ago, ` +
            (askedAt === null ? 'by itself' : 'asked to by the checks');
      const driverSays =
        driverEnded === null
          ? 'WebKitWebDriver is still running'
          : `WebKitWebDriver ended (${driverEnded})`;
      return `${programSays}; ${driverSays}`;
    },
    async invoke(command, args = {}) {
      return driver.executeAsyncScript(
        `const [command, args, done] = arguments;
         window.__shell__.invoke(command, args).then((ok) => done({ ok }), (err) => done({ err }));`,
        command,
        args,
      );
    },
    async fire(command, args = {}) {
      // The command goes out after the script has answered, so a window that
      // closes on it cannot take the answer with it.
      await driver.executeScript(
        'setTimeout(() => window.__shell__.invoke(arguments[0], arguments[1])); return true;',
        command,
        args,
      );
    },
    async switchTo(label) {
      await until(async () => {
        for (const handle of await driver.getAllWindowHandles()) {
          await driver.switchTo().window(handle);
          const found = await driver.executeScript(
            'return window.__shell__ && window.__shell__.label',
          );
          if (found === label) return true;
        }
        return false;
      }, `the ${label} window`);
    },
    async screenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      // Let the page paint what it has rendered before the picture is taken.
      await driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      );
      const file = join(artifactsDir, name);
      writeFileSync(file, await driver.takeScreenshot(), 'base64');
      return file;
    },
    async powerCut() {
      askedAt ??= Date.now();
      await cutPower();
    },
    async terminate() {
      askedAt ??= Date.now();
      for (const pid of descendants(app.pid!)) helpers.add(pid);
      app.kill('SIGTERM');
      await exited;
      webdriver!.kill('SIGKILL');
      // As after `stop`: the helpers may write their caches into the home a moment longer.
      await until(
        async () => [...helpers].every((pid) => !existsSync(`/proc/${pid}`)),
        'the web view helpers to end',
      ).catch(() => {});
    },
    async stop() {
      // Quitting the session closes the program's windows, which ends it.
      askedAt ??= Date.now();
      await driver.quit().catch(() => {});
      webdriver!.kill();
      // The web view's helper processes may still be writing their caches for
      // a moment after the program has ended: the home goes once they are gone.
      if (app.exitCode === null) {
        for (const pid of descendants(app.pid!)) helpers.add(pid);
        app.kill('SIGTERM');
      }
      await exited;
      await until(
        async () => [...helpers].every((pid) => !existsSync(`/proc/${pid}`)),
        'the web view helpers to end',
      ).catch(() => {});
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
  return program;
}

// A binary PPM as a PNG file, for the test artifacts.
export function savePng(ppm: Buffer, file: string): void {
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

/** A window's pixels as the X server holds them: what the cashier sees. */
export interface WindowPixels {
  width: number;
  height: number;
  /** The binary PPM the pixels came in (for `savePng`). */
  ppm: Buffer;
  /** The colour at (x, y) as "r,g,b". */
  at(x: number, y: number): string;
}

export async function captureWindow(window: XWindow): Promise<WindowPixels> {
  const file = join(tmpdir(), `window-${process.pid}-${window.id}.ppm`);
  await run(windowTool, ['capture', window.id, file]);
  const ppm = readFileSync(file);
  rmSync(file);
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = ppm.subarray(header[0].length);
  return {
    width,
    height,
    ppm,
    at: (x, y) => pixels.subarray((y * width + x) * 3, (y * width + x) * 3 + 3).join(','),
  };
}
