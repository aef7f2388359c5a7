// The shell's guards, against the real program: commands only from the main
// frame of the program's own page, no top-level navigation away from it, and
// one running copy per data directory.
import { execFile, spawn } from 'node:child_process';
import { createServer, type IncomingMessage } from 'node:http';
import { existsSync, readdirSync, statSync, symlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { programPath, startProgram, until, visibleWindows, type Program } from './harness';

const run = promisify(execFile);

// A web server on another origin that records every request it gets.
async function foreignServer() {
  const requests: string[] = [];
  const server = createServer((request: IncomingMessage, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><title>foreign</title><p>foreign</p>');
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as { port: number };
  return { origin: `http://127.0.0.1:${port}`, requests, close: () => server.close() };
}

/** Every file below `dir` with its size and modification time. */
function snapshot(dir: string): Record<string, string> {
  const files: Record<string, string> = {};
  const walk = (at: string) => {
    if (!existsSync(at)) return;
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory()) walk(path);
      else {
        const stat = statSync(path);
        files[path] = `${stat.size}@${stat.mtimeMs}`;
      }
    }
  };
  walk(dir);
  return files;
}

/** The titles of the visible top-level windows, bottom-most first. */
async function stackingOrder(): Promise<string[]> {
  const visible = new Set((await visibleWindows()).map((w) => w.title));
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return stdout
    .split('\n')
    .map((line) => /^\s+0x[0-9a-f]+ "(.*)":/.exec(line)?.[1])
    .filter((title): title is string => !!title && visible.has(title))
    .reverse();
}

describe('the shell guards the program', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  it('takes no command from a frame of another origin inside its page', async () => {
    const foreign = await foreignServer();
    try {
      program = await startProgram({ env: { POS_TEST_FRAME_SOURCE: foreign.origin } });
      const { driver } = program;
      await driver.executeAsyncScript(
        `const [src, done] = arguments;
         const frame = document.createElement('iframe');
         frame.id = 'foreign';
         frame.onload = () => done();
         frame.src = src;
         document.body.append(frame);`,
        `${foreign.origin}/frame.html`,
      );
      await driver.switchTo().frame(await driver.findElement({ id: 'foreign' }));
      expect(
        await driver.executeScript('return [location.origin, typeof window.__shell__]'),
      ).toEqual([foreign.origin, 'undefined']);
      // The channel itself is visible to the frame; what it sends is refused.
      const answers = await driver.executeAsyncScript<string[]>(
        `const done = arguments[0];
         const channel = window.webkit.messageHandlers.shell;
         const message = JSON.stringify({ cmd: 'open_settings_window', args: {} });
         Promise.allSettled([
           channel.postMessage(message),
           channel.postMessage('0'.repeat(32) + message),
           channel.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {} })),
         ]).then((all) => done(all.map((r) => String(r.status === 'fulfilled' ? r.value : r.reason))));`,
      );
      expect(answers).toEqual(
        Array(3).fill(JSON.stringify({ err: 'commands are only available to the application' })),
      );
      await driver.switchTo().defaultContent();
      expect(await program.invoke('plugin:app|version')).toEqual({ ok: '0.1.1' });
      expect((await visibleWindows()).map((w) => w.title)).toEqual(['Вход в кассу']);
    } finally {
      foreign.close();
    }
  });

  it('refuses every top-level navigation away from its origin, before any request leaves', async () => {
    const foreign = await foreignServer();
    try {
      program = await startProgram();
      const { driver } = program;
      const attempts: Record<string, string> = {
        form: `const form = document.createElement('form');
               form.method = 'post';
               form.action = arguments[0] + '/form';
               const field = document.createElement('input');
               field.name = 'password';
               field.value = 'typed secret';
               form.append(field);
               document.body.append(form);
               form.submit();`,
        link: `const link = document.createElement('a');
               link.href = arguments[0] + '/link';
               link.target = '_top';
               document.body.append(link);
               link.click();`,
        script: `location.href = arguments[0] + '/script';`,
        replace: `location.replace(arguments[0] + '/replace');`,
        popup: `window.open(arguments[0] + '/popup');`,
        data: `location.href = 'data:text/html,<p>elsewhere</p>';`,
      };
      for (const [kind, script] of Object.entries(attempts)) {
        await driver.executeScript(script, foreign.origin);
        // Time for a navigation to go out and commit, were it let through.
        await new Promise((r) => setTimeout(r, 700));
        expect(await driver.executeScript('return location.href'), kind).toBe(
          'app://localhost/index.html',
        );
        expect(await program.invoke('plugin:app|version'), kind).toEqual({ ok: '0.1.1' });
      }
      expect(foreign.requests).toEqual([]);
      expect((await visibleWindows()).map((w) => w.title)).toEqual(['Вход в кассу']);
      expect(program.output()).toMatch(/navigation to http:\/\/127\.0\.0\.1:\d+\/form refused/);
    } finally {
      foreign.close();
    }
  });

  it('runs once per data directory: a second start, however it names the directory, writes nothing and brings the first forward', async () => {
    program = await startProgram();
    expect(await program.invoke('open_settings_window')).toEqual({ ok: null });
    await until(
      async () => (await stackingOrder()).at(-1) === 'Настройки кассы',
      'settings on top',
    );
    const home = dirname(dirname(program.dataDir));
    // What the program itself writes (its stores and log, not the web view's caches).
    const files = () =>
      Object.fromEntries(
        Object.entries({ ...snapshot(program!.dataDir), ...snapshot(join(home, 'state')) }).filter(
          ([path]) => !path.includes('/webview/'),
        ),
      );
    // The first copy's windows settle their own files first.
    let before = files();
    await until(
      async () => {
        await new Promise((r) => setTimeout(r, 1000));
        const now = files();
        const settled = JSON.stringify(now) === JSON.stringify(before);
        before = now;
        return settled;
      },
      'the first copy to settle its files',
      20_000,
    );

    // The same directory however it is spelt or reached.
    symlinkSync(join(home, 'data'), join(home, 'link'));
    for (const dataHome of [
      join(home, 'data'),
      `${home}/./data`,
      `${home}//data`,
      join(home, 'link'),
    ]) {
      const second = spawn(programPath, [], {
        env: {
          ...process.env,
          XDG_DATA_HOME: dataHome,
          XDG_CACHE_HOME: join(home, 'cache'),
          XDG_STATE_HOME: join(home, 'state'),
          XDG_CONFIG_HOME: join(home, 'config'),
        },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      second.stdout!.on('data', (chunk) => (output += chunk));
      second.stderr!.on('data', (chunk) => (output += chunk));
      const code = await new Promise<number | null>((done) => second.once('exit', done));
      expect(code, dataHome).toBe(101);
      expect(output.trim(), dataHome).toBe(
        `касса не запустилась: another copy is already running with the data directory ${dataHome}/kz.vorn.pos; its window was brought to the front`,
      );
    }

    expect(files()).toEqual(before);
    await until(async () => (await stackingOrder()).at(-1) === 'Вход в кассу', 'login on top');
    // The first copy goes on as before.
    expect(await program.invoke('plugin:app|version')).toEqual({ ok: '0.1.1' });
  });
});
