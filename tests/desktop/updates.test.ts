// The real program installs an update from a local HTTPS server. The test
// build is told which certificate authority and which signing key to trust
// (the shipped program trusts the system's store and its own release key).
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { coldStartMs } from '../../testing/starts';
import { startProgram, until, type Program } from './harness';
import { makeAuthority, makeKey, setupProgram, signature } from './updateTrust';

describe('installing an update', () => {
  let program: Program | undefined;
  let server: Server | undefined;
  let dir: string | undefined;
  afterEach(async () => {
    await program?.stop();
    await new Promise((done) => (server ? server.close(done) : done(undefined)));
    if (dir) rmSync(dir, { recursive: true, force: true });
    program = server = dir = undefined;
  });

  it('downloads with progress, refuses another key and an older signed release, then starts the installer, keeps the stores and ends with 0', async () => {
    dir = mkdtempSync(join(tmpdir(), 'vorn-update-'));
    const tls = await makeAuthority(dir);
    const release = await makeKey(dir, 'release');
    const other = await makeKey(dir, 'other');
    const setup = readFileSync(setupProgram);
    const signatures = {
      good: await signature(release.secret, setupProgram, dir, '0.2.0'),
      other: await signature(other.secret, setupProgram, dir, '0.2.0'),
      // An older release, signed with the release key, offered as 0.2.0.
      older: await signature(release.secret, setupProgram, dir, '0.0.1'),
    };

    const requests: string[] = [];
    server = createServer(
      { key: readFileSync(tls.key), cert: readFileSync(tls.cert) },
      (request, response) => {
        const url = new URL(request.url!, 'https://127.0.0.1');
        requests.push(url.pathname);
        if (url.pathname === '/manifest.json') {
          const which = url.searchParams.get('key') as keyof typeof signatures;
          response.setHeader('Content-Type', 'application/json');
          response.end(
            JSON.stringify({
              version: '0.2.0',
              pub_date: '2026-12-17T08:00:00Z',
              platforms: {
                'linux-x86_64': { url: `${origin}/setup`, signature: signatures[which] },
              },
            }),
          );
        } else if (url.pathname === '/setup') {
          response.setHeader('Content-Length', setup.length);
          response.end(setup);
        } else {
          response.statusCode = 404;
          response.end();
        }
      },
    );
    await new Promise<void>((done) => server!.listen(0, '127.0.0.1', done));
    const origin = `https://127.0.0.1:${(server.address() as { port: number }).port}`;

    const marker = join(dir, 'installer-started.json');
    program = await startProgram({
      env: {
        POS_TEST_UPDATE_CA: tls.ca,
        POS_TEST_UPDATE_PUBKEY: release.pubkey,
        UPDATER_TEST_MARKER: marker,
      },
    });
    await program.driver.executeScript(`
      window.__progress = [];
      window.__shell__.listen('pos-update-progress', (p) => window.__progress.push(JSON.stringify(p)));`);

    // A plain http address goes nowhere.
    expect(await program.invoke('install_update', { manifestUrl: `http://127.0.0.1:1/m` })).toEqual(
      {
        err: 'The configured updater endpoint must use a secure protocol like `https`.',
      },
    );

    // Signed with another key: every piece reported, then refused.
    expect(
      await program.invoke('install_update', { manifestUrl: `${origin}/manifest.json?key=other` }),
    ).toEqual({ err: 'The signature was created with a different key than the one provided' });
    const progress = await program.driver.executeScript<string[]>('return window.__progress');
    expect(progress.length).toBeGreaterThan(0);
    for (const text of progress) expect(text).toMatch(/^\{"downloaded":\d+,"total":\d+\}$/);
    expect(progress.at(-1)).toBe(`{"downloaded":${setup.length},"total":${setup.length}}`);
    expect(existsSync(marker)).toBe(false);

    // Signed with the release key as another release: refused, nothing runs.
    expect(
      await program.invoke('install_update', { manifestUrl: `${origin}/manifest.json?key=older` }),
    ).toEqual({ err: 'the installer is signed as version 0.0.1, not as the offered 0.2.0' });
    expect(existsSync(marker)).toBe(false);

    // What the window stores just before the call must survive the program's end.
    const rid = await program.invoke('plugin:store|load', {
      path: 'pos-updates.json',
      options: { autoSave: false },
    });
    const pending = {
      fromBuild: 3,
      toBuild: 4,
      action: 'update',
      startedAt: '2026-12-17T08:00:00Z',
    };
    expect(
      await program.invoke('plugin:store|set', { rid: rid.ok, key: 'pending', value: pending }),
    ).toEqual({ ok: null });

    await program.fire('install_update', { manifestUrl: `${origin}/manifest.json?key=good` });
    expect(await program.exited).toBe(0);
    // The installer is a program of its own, started cold.
    const started = JSON.parse(
      await until(
        async () => existsSync(marker) && readFileSync(marker, 'utf8'),
        'the installer',
        coldStartMs,
      ),
    );
    expect(started.arguments).toEqual(['--passive']);
    expect(started.program).toBe(join(program.dataDir, 'installer', 'setup'));
    const stored = JSON.parse(readFileSync(join(program.dataDir, 'pos-updates.json'), 'utf8'));
    expect(stored.pending).toEqual(pending);
    expect(requests).toEqual([
      '/manifest.json',
      '/setup',
      '/manifest.json',
      '/setup',
      '/manifest.json',
      '/setup',
    ]);
  });
});
