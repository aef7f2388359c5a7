// Update notices in the real program against the stand-in back office: the
// banner, the mandatory count, the wait notice and the block overlay in three
// languages and both themes; then a signed release offered by the stand-in is
// installed from the banner, the program ends into the test installer, and
// the next start reports the attempt by the build it finds.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterEach, describe, expect, it } from 'vitest';
import type { UpdateCheck } from '../../interface/api/wire';
import { shellCopyFor } from '../../interface/i18n';
import type { Locale } from '../../interface/shell/locale';
import { startProgram, until, visibleWindows } from './harness';
import { makeAuthority, makeKey, setupProgram, signature } from './updateTrust';
import { workspaceSuite } from './workspaceHarness';

/** A test certificate authority with a certificate for 127.0.0.1, and a release signing key. */
async function makeTrust(dir: string) {
  const tls = await makeAuthority(dir);
  const release = await makeKey(dir, 'release');
  return {
    ca: tls.ca,
    cert: readFileSync(tls.cert),
    key: readFileSync(tls.key),
    pubkey: release.pubkey,
    signature: await signature(release.secret, setupProgram, dir, '0.2.0'),
  };
}

const release = (build: number) => ({
  id: `rel-${build}`,
  version: '0.2.0',
  build,
  notes: 'Быстрее печать чеков\nНовый отчёт смены',
});

describe('update notices in the program', () => {
  const suite = workspaceSuite();
  const { script, text, shown, press } = suite.page;

  let server: Server | undefined;
  let dir: string | undefined;
  afterEach(async () => {
    await new Promise((done) => (server ? server.close(done) : done(undefined)));
    if (dir) rmSync(dir, { recursive: true, force: true });
    server = dir = undefined;
  });

  /** Answers every check with `check`, then draws the window again in `theme`. */
  async function showAnswer(check: UpdateCheck, theme: 'light' | 'dark'): Promise<void> {
    await suite.backoffice.control.setUpdateCheck(check);
    await script(`localStorage.setItem('hs_theme', arguments[0]); location.reload();`, theme);
    await shown('pos-workspace', 20_000);
  }

  it.each<Locale>(['ru', 'kk', 'en'])('shows every notice in %s', async (locale) => {
    const copy = shellCopyFor(locale).updates;
    await suite.signIn({ locale });
    const nowhere = { manifestUrl: 'https://127.0.0.1:9/manifest.json' };
    for (const theme of ['light', 'dark'] as const) {
      await showAnswer(
        { action: 'update', mandatory: false, release: release(4), artifact: nowhere },
        theme,
      );
      await shown('pos-update-banner');
      expect(await text('pos-update-title')).toBe(copy.available.replace('{version}', '0.2.0'));
      expect(await text('pos-update-later')).toBe(copy.later);
      await suite.program!.screenshot(`update-banner-${locale}-${theme}.png`);

      await showAnswer(
        {
          action: 'downgrade',
          mandatory: true,
          release: { ...release(2), cancelReason: 'ошибка в расчёте сдачи' },
          artifact: nowhere,
        },
        theme,
      );
      await shown('pos-update-countdown');
      expect(await text('pos-update-title')).toBe(
        copy.recalled.replace('{reason}', 'ошибка в расчёте сдачи'),
      );
      expect(await text('pos-update-later')).toBeNull();
      await suite.program!.screenshot(`update-mandatory-${locale}-${theme}.png`);

      await showAnswer({ action: 'wait', mandatory: false }, theme);
      await until(
        async () =>
          (await script<string>('return document.body.textContent')).includes(copy.waitReissue),
        'the wait notice',
      );
      await suite.program!.screenshot(`update-wait-${locale}-${theme}.png`);

      await showAnswer({ action: 'block', mandatory: false }, theme);
      await shown('pos-update-blocked');
      expect(await text('pos-update-blocked')).toBe(copy.blocked);
      // The overlay takes the clicks meant for the workspace below it.
      const onTop = await script<string | null>(
        `const box = document.querySelector('[data-testid="pos-workspace"]').getBoundingClientRect();
         return document.elementFromPoint(box.width / 2, box.height / 2)
           ?.closest('[data-testid="pos-update-blocked"]')?.dataset.testid ?? null;`,
      );
      expect(onTop).toBe('pos-update-blocked');
      await suite.program!.screenshot(`update-blocked-${locale}-${theme}.png`);
    }
  });

  it('lists the releases in the settings window in three languages and both themes', async () => {
    const nowhere = { manifestUrl: 'https://127.0.0.1:9/manifest.json' };
    await suite.backoffice.control.setReleases(
      [2, 3].map((build) => ({
        ...release(build),
        version: `0.1.${build - 2}`,
        current: build === 3,
        artifact: nowhere,
        platform: 'windows',
        channel: 'stable',
      })),
    );
    const program = await suite.signIn();
    await program.fire('open_settings_window');
    await program.switchTo('settings');
    for (const theme of ['light', 'dark'] as const) {
      await script(`localStorage.setItem('hs_theme', arguments[0]); location.reload();`, theme);
      await until(
        async () =>
          (await script<number>(
            'return document.querySelectorAll(\'[data-testid="pos-version"]\').length',
          )) === 2,
        'two releases',
      );
      for (const locale of ['ru', 'kk', 'en'] as const) {
        const copy = shellCopyFor(locale).updates;
        await program.driver
          .findElement(By.css(`#pos-settings-locale option[value="${locale}"]`))
          .click();
        await until(
          async () => (await text('pos-version-current')) === copy.current,
          `the list in ${locale}`,
        );
        // The card is the window's last: in view once its end is.
        await until(
          () =>
            script<boolean>(
              `const card = document.querySelector('[data-testid="pos-versions"]');
               card.scrollIntoView({ block: 'end', behavior: 'instant' });
               return card.getBoundingClientRect().bottom <= window.innerHeight;`,
            ),
          'the card in view',
        );
        await program.screenshot(`versions-${locale}-${theme}.png`);
      }
    }
    // The release before the running build: the command fails on the unreachable manifest.
    // The card is in view and at rest: a click here is not overtaken by a smooth scroll.
    await program.driver.findElement(By.css('[data-testid="pos-version-install"]')).click();
    await until(
      async () => (await text('pos-versions-notice'))?.startsWith('Installation failed: '),
      'the failure notice',
      20_000,
    );
    await program.screenshot('versions-failed-en-dark.png');
  });

  it('installs the offered release with progress, ends into the installer and reports it at the next start', async () => {
    dir = mkdtempSync(join(tmpdir(), 'vorn-banner-'));
    const trust = await makeTrust(dir);
    const setup = readFileSync(setupProgram);
    // The download holds after its first piece until the test has seen the
    // banner installing: the program ends as soon as the installer starts.
    let finishDownload = () => {};
    server = createServer({ key: trust.key, cert: trust.cert }, (request, response) => {
      const url = new URL(request.url!, 'https://127.0.0.1');
      if (url.pathname === '/manifest.json') {
        response.setHeader('Content-Type', 'application/json');
        response.end(
          JSON.stringify({
            version: '0.2.0',
            platforms: { 'linux-x86_64': { url: `${origin}/setup`, signature: trust.signature } },
          }),
        );
      } else if (url.pathname === '/setup') {
        response.setHeader('Content-Length', setup.length);
        const half = Math.ceil(setup.length / 2);
        response.write(setup.subarray(0, half));
        finishDownload = () => response.end(setup.subarray(half));
      } else {
        response.statusCode = 404;
        response.end();
      }
    });
    await new Promise<void>((done) => server!.listen(0, '127.0.0.1', done));
    const origin = `https://127.0.0.1:${(server.address() as { port: number }).port}`;
    const env = {
      POS_TEST_UPDATE_CA: trust.ca,
      POS_TEST_UPDATE_PUBKEY: trust.pubkey,
      UPDATER_TEST_MARKER: join(dir, 'installer-started.json'),
    };
    const { control } = suite.backoffice;

    /** Offers build `build`, installs it from the banner and waits for the program to end. */
    async function installFromBanner(build: number): Promise<void> {
      const program = suite.program!;
      rmSync(env.UPDATER_TEST_MARKER, { force: true });
      await control.setUpdateCheck({
        action: 'update',
        mandatory: false,
        release: release(build),
        artifact: { manifestUrl: `${origin}/manifest.json` },
      });
      await script('location.reload()');
      await shown('pos-update-install', 20_000);
      await script(`
        window.__progress = [];
        window.__shell__.listen('pos-update-progress', (p) => window.__progress.push(p));`);
      await press('pos-update-install');
      await until(
        async () => (await script<unknown[]>('return window.__progress')).length > 0,
        'the first progress event',
      );
      expect(await text('pos-update-install')).toBe(shellCopyFor('ru').updates.installing);
      if (build === 4) await program.screenshot('update-installing-ru-light.png');
      finishDownload();
      expect(await program.exited).toBe(0);
      const started = JSON.parse(
        await until(
          async () =>
            existsSync(env.UPDATER_TEST_MARKER) && readFileSync(env.UPDATER_TEST_MARKER, 'utf8'),
          'the installer',
        ),
      );
      expect(started.arguments).toEqual(['--passive']);
      const stored = JSON.parse(readFileSync(join(program.dataDir, 'pos-updates.json'), 'utf8'));
      expect(stored.pending).toMatchObject({ fromBuild: 3, toBuild: build, action: 'update' });
      // The web view's helpers go; the home stays for the next start.
      await program.powerCut();
    }

    /** Starts the program again in the same home and signs the cashier in when asked. */
    async function startAgain(): Promise<void> {
      const program = await startProgram({ home: suite.program!.home, env });
      suite.program = program;
      await until(async () => (await visibleWindows()).length === 1, 'one window');
      if ((await text('pos-login-form')) !== null) {
        await program.driver
          .findElement(By.css('[data-testid="pos-login-password"]'))
          .sendKeys(suite.seed.cashier.password);
        await press('pos-login-submit');
      }
      await program.switchTo('main');
    }

    await suite.signIn({}, env);
    await shown('pos-workspace');
    await installFromBanner(4);
    await control.setUpdateCheck({ action: 'none', mandatory: false });
    await startAgain();
    await until(async () => (await control.updateReports()).length === 1, 'the report', 20_000);
    const device = suite.seed.deviceId;
    await installFromBanner(3);
    await startAgain();
    await until(
      async () => (await control.updateReports()).length === 2,
      'the second report',
      20_000,
    );
    expect(await control.updateReports()).toEqual([
      {
        deviceId: device,
        fromBuild: 3,
        toBuild: 4,
        action: 'update',
        result: 'failed',
        error: 'после установки сборка 3',
      },
      {
        deviceId: device,
        fromBuild: 3,
        toBuild: 3,
        action: 'update',
        result: 'installed',
        error: null,
      },
    ]);
    await until(async () => {
      const stored = JSON.parse(
        readFileSync(join(suite.program!.dataDir, 'pos-updates.json'), 'utf8'),
      );
      return !('pending' in stored);
    }, 'the pending record deleted');
  });
});
