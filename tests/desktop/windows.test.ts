import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { createServer as createHttpServer } from 'node:http';
import { createServer, type Socket } from 'node:net';
import { buildTestTicket } from '../../interface/printing/testTicket';
import { afterEach, describe, expect, it } from 'vitest';
import { startProgram, until, visibleWindows, type Program } from './harness';

const titles = { login: 'Вход в кассу', main: 'Vorn Касса', settings: 'Настройки кассы' };

async function windowTitles(): Promise<string[]> {
  return (await visibleWindows()).map((w) => w.title).sort();
}

async function waitForWindows(expected: string[]): Promise<void> {
  const wanted = [...expected].sort();
  await until(
    async () => JSON.stringify(await windowTitles()) === JSON.stringify(wanted),
    `windows ${wanted}`,
  );
}

describe('the program under a real X server', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  it('starts with the login window: centred, 560 x 720, fixed size, showing the login screen', async () => {
    program = await startProgram();
    await waitForWindows([titles.login]);
    const [login] = await visibleWindows();
    expect(login).toMatchObject({ width: 560, height: 720, resizable: false });
    const screen = await program.driver.executeScript<number[]>(
      'return [screen.width, screen.height]',
    );
    expect(login.x).toBe(Math.round((screen[0] - 560) / 2));
    expect(await program.driver.executeScript('return window.__shell__.label')).toBe('login');
    await until(
      async () =>
        program!.driver.executeScript(
          'return !!document.querySelector("[data-testid=pos-login-screen]")',
        ),
      'the login screen',
    );
    const shot = await program.screenshot('login-window.png');
    expect(statSync(shot).size).toBeGreaterThan(1000);
  });

  it('rejects a command outside the table or the capability, and answers known ones', async () => {
    program = await startProgram();
    expect(await program.invoke('Open_Main_Window')).toEqual({
      err: 'Command Open_Main_Window not found',
    });
    expect(await program.invoke('no_such_command')).toEqual({
      err: 'Command no_such_command not found',
    });
    expect(
      await program.invoke('print_escpos_tcp', { host: 'printer', port: 70000, bytes: [] }),
    ).toEqual({
      err: 'invalid args `port` for command `print_escpos_tcp`: invalid value: integer `70000`, expected u16',
    });
    // Plugin commands pass only where the capability grants them.
    expect(await program.invoke('plugin:app|version')).toEqual({ ok: '0.1.1' });
    expect(await program.invoke('plugin:os|arch')).toEqual({ ok: expect.any(String) });
    expect(await program.invoke('plugin:os|set_hostname')).toEqual({
      err: 'plugin:os|set_hostname not allowed for the window `login`',
    });
  });

  it('moves between windows: main replaces login, settings opens once, login replaces main and settings', async () => {
    // The main window draws itself for a signed-in cashier only.
    const user = { id: 'u1', tenantId: 't1', email: 'anna@shop.kz' };
    program = await startProgram({
      files: {
        'pos-session.json': {
          session: { accessToken: 'a', refreshToken: 'r', user, tenantId: 't1', storeId: 's1' },
        },
      },
    });
    await program.fire('open_main_window');
    await waitForWindows([titles.main]);
    const [main] = await visibleWindows();
    // Maximized under a window manager; without one the requested size stays.
    expect(main.width).toBeGreaterThanOrEqual(1280);
    expect(main.height).toBeGreaterThanOrEqual(800);
    expect(main.resizable).toBe(true);
    await program.switchTo('main');
    await until(
      async () =>
        program!.driver.executeScript(
          'return !!document.querySelector("[data-testid=pos-main-screen]")',
        ),
      'the main screen',
    );

    expect(await program.invoke('open_main_window')).toEqual({ ok: null });
    expect(await windowTitles()).toEqual([titles.main]);

    expect(await program.invoke('open_settings_window')).toEqual({ ok: null });
    expect(await program.invoke('open_settings_window')).toEqual({ ok: null });
    await waitForWindows([titles.main, titles.settings]);
    const settings = (await visibleWindows()).find((w) => w.title === titles.settings)!;
    expect(settings.width).toBeGreaterThanOrEqual(960);

    await program.fire('open_login_window');
    await waitForWindows([titles.login]);
    await program.switchTo('login');
    expect(program.output()).not.toMatch(/CRITICAL|segfault/i);
  });

  it('prints the test ticket to a printer on the local network, and sends nothing on bad arguments', async () => {
    const received: Buffer[] = [];
    let connections = 0;
    const printer = createServer((socket: Socket) => {
      connections += 1;
      socket.on('data', (chunk) => received.push(chunk));
    });
    await new Promise<void>((done) => printer.listen(0, '127.0.0.1', done));
    const { port } = printer.address() as { port: number };
    try {
      program = await startProgram();
      const ticket = buildTestTicket('Касса 1', new Date('2026-12-17T08:00:00Z'));
      expect(
        await program.invoke('print_escpos_tcp', {
          host: '127.0.0.1',
          port,
          bytes: Array.from(ticket),
        }),
      ).toEqual({ ok: null });
      await until(async () => Buffer.concat(received).length === ticket.length, 'the ticket');
      expect(new Uint8Array(Buffer.concat(received))).toEqual(ticket);

      const refused = await program.invoke('print_escpos_tcp', {
        host: '127.0.0.1',
        port,
        bytes: [27, 256],
      });
      expect(refused.err).toMatch(/^invalid args `bytes` for command `print_escpos_tcp`/);
      expect(connections).toBe(1);
    } finally {
      printer.close();
    }
  });

  it('reaches the local machine through the HTTP client and refuses a plain-http host', async () => {
    const server = createHttpServer((request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ path: request.url }));
    });
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    const { port } = server.address() as { port: number };
    try {
      program = await startProgram();
      const { ok: rid } = await program.invoke('plugin:http|fetch', {
        method: 'GET',
        url: `http://127.0.0.1:${port}/api/v1/ping`,
        headers: [],
        body: null,
      });
      const { ok: response } = (await program.invoke('plugin:http|fetch_send', { rid })) as {
        ok: { status: number; rid: number };
      };
      expect(response.status).toBe(200);
      const { ok: chunk } = await program.invoke('plugin:http|fetch_read_body', {
        rid: response.rid,
      });
      expect(JSON.parse(Buffer.from(chunk as string, 'base64').toString())).toEqual({
        path: '/api/v1/ping',
      });

      expect(
        await program.invoke('plugin:http|fetch', {
          method: 'GET',
          url: 'http://example.com/',
          headers: [],
          body: null,
        }),
      ).toEqual({ err: 'url not allowed on the configured scope: http://example.com/' });
    } finally {
      server.close();
    }
  });

  it('shares one store content between windows and writes it before ending on SIGTERM', async () => {
    program = await startProgram();
    const { ok: rid } = await program.invoke('plugin:store|load', {
      path: 'pos-session.json',
      options: { autoSave: 200, defaults: {} },
    });
    await program.invoke('plugin:store|set', { rid, key: 'session', value: { token: 't1' } });
    expect(await program.invoke('open_settings_window')).toEqual({ ok: null });
    await program.switchTo('settings');
    const { ok: sameRid } = await program.invoke('plugin:store|load', { path: 'pos-session.json' });
    expect(await program.invoke('plugin:store|get', { rid: sameRid, key: 'session' })).toEqual({
      ok: [{ token: 't1' }, true],
    });
    await program.invoke('plugin:store|set', { rid: sameRid, key: 'remembered', value: 'x' });
    process.kill(program.pid, 'SIGTERM');
    expect(await program.exited).toBe(0);
    const file = JSON.parse(readFileSync(join(program.dataDir, 'pos-session.json'), 'utf8'));
    expect(file).toEqual({ session: { token: 't1' }, remembered: 'x' });
    expect(statSync(join(program.dataDir, 'pos-session.json')).mode & 0o777).toBe(0o600);
  });

  it('ends with exit code 0 when the last window closes', async () => {
    program = await startProgram();
    await program.fire('close_current_window');
    expect(await program.exited).toBe(0);
  });
});
