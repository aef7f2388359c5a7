import { readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, rename, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Locator, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  collectErrors,
  contentSecurityPolicy,
  distDir,
  launchChromium,
  serveStatic,
  type StaticServer,
} from './harness';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const artifactsDir = resolve(repoRoot, process.env.TEST_ARTIFACTS ?? 'build/test-artifacts');

/** Every file under `dir`, with its path. */
function filesUnder(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

describe('the shipped page', () => {
  it('carries no part of the kit gallery', () => {
    const files = filesUnder(distDir);
    expect(files.filter((file) => /gallery/i.test(file))).toEqual([]);
    expect(files.filter((file) => readFileSync(file, 'latin1').includes('gallery-grid'))).toEqual(
      [],
    );
  });
});

// The gallery is built here as the page is built for shipping (same
// configuration, production mode) and served under the page's policy, so the
// widget library runs exactly as it does in the program.
describe('the kit in Chromium, on the kit gallery', () => {
  let galleryDir: string;
  let server: StaticServer;
  let browser: Browser;

  beforeAll(async () => {
    galleryDir = await mkdtemp(join(tmpdir(), 'kit-gallery-'));
    await build({
      configFile: join(repoRoot, 'vite.config.ts'),
      logLevel: 'warn',
      build: {
        outDir: galleryDir,
        emptyOutDir: true,
        rolldownOptions: { input: join(repoRoot, 'assets/gallery.html') },
      },
    });
    // Served as the directory's index, which also answers requests for files it lacks.
    await rename(join(galleryDir, 'gallery.html'), join(galleryDir, 'index.html'));
    const html = readFileSync(join(galleryDir, 'index.html'), 'utf8');
    server = await serveStatic(galleryDir, {
      'Content-Security-Policy': contentSecurityPolicy(html),
    });
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (galleryDir) await rm(galleryDir, { recursive: true, force: true });
  });

  /** The gallery with "hs_theme" set beforehand; fails on any console error. */
  async function withGallery(theme: string, check: (page: Page) => Promise<void>): Promise<void> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 1900 } });
    try {
      const page = await context.newPage();
      const errors = collectErrors(page);
      await page.addInitScript((value) => localStorage.setItem('hs_theme', value), theme);
      await page.goto(server.url);
      await page.getByTestId('gallery-grid').waitFor();
      await check(page);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  }

  /** Waits until the widget library has taken `element` into the collection named. */
  async function initialised(page: Page, collection: string, element: Locator): Promise<void> {
    const handle = await element.elementHandle();
    await page.waitForFunction(
      ([name, el]) =>
        (
          (window as unknown as Record<string, { element: { el: Element } }[] | undefined>)[name] ??
          []
        ).some((entry) => entry.element.el === el),
      [collection, handle] as const,
    );
  }

  /** The toggle and menu of a drop-down, once the widget library runs it. */
  async function dropdown(page: Page, testId: string) {
    const toggle = page.getByTestId(testId);
    const menu = page.locator(`[aria-labelledby="${await toggle.getAttribute('id')}"]`);
    await initialised(
      page,
      '$hsDropdownCollection',
      page.locator('.hs-dropdown').filter({ has: toggle }),
    );
    return { toggle, menu };
  }

  // The menu fades in and is hidden only once it has faded out; a click during
  // either fade is ignored by the widget library, so every step waits.
  async function opened(page: Page, toggle: Locator, menu: Locator): Promise<void> {
    await toggle.click();
    await page.waitForFunction(
      (el) => el !== null && getComputedStyle(el).opacity === '1',
      await menu.elementHandle(),
    );
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
  }

  async function closed(toggle: Locator, menu: Locator): Promise<void> {
    await menu.waitFor({ state: 'hidden' });
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');
  }

  it('keeps a drop-down open while entries are picked, and closes it on a click elsewhere', () =>
    withGallery('light', async (page) => {
      const { toggle, menu } = await dropdown(page, 'gallery-dropdown-stay');
      expect(await toggle.getAttribute('aria-label')).toBe('Меню');

      await opened(page, toggle, menu);
      await page.getByTestId('gallery-stay-kk').click();
      await page.getByTestId('gallery-stay-en').click();
      expect(await page.getByTestId('gallery-picked').textContent()).toBe('kk en');
      expect(await toggle.getAttribute('aria-expanded')).toBe('true');
      expect(await menu.isVisible()).toBe(true);

      await page.getByRole('heading', { name: 'Kit gallery' }).click();
      await closed(toggle, menu);
    }));

  it('closes a drop-down with closeOnSelect when an entry is picked', () =>
    withGallery('light', async (page) => {
      const { toggle, menu } = await dropdown(page, 'gallery-dropdown-close');
      await opened(page, toggle, menu);
      await page.getByTestId('gallery-close-settings').click();
      expect(await page.getByTestId('gallery-picked').textContent()).toBe('settings');
      await closed(toggle, menu);
    }));

  it('reveals and hides a password, and a revealed one stays revealed while typing', () =>
    withGallery('light', async (page) => {
      const field = page.getByTestId('gallery-password');
      const toggle = page.locator('[data-hs-toggle-password*="#gallery-password"]');
      await initialised(page, '$hsTogglePasswordCollection', toggle);
      expect(await toggle.getAttribute('aria-label')).toBe('Показать пароль');

      await field.pressSequentially('abc');
      expect(await field.getAttribute('type')).toBe('password');
      await toggle.click();
      expect(await field.getAttribute('type')).toBe('text');
      // Each keystroke re-renders the controlled field.
      await field.press('End');
      await field.pressSequentially('def');
      expect(await field.inputValue()).toBe('abcdef');
      expect(await field.getAttribute('type')).toBe('text');
      await toggle.click();
      expect(await field.getAttribute('type')).toBe('password');
    }));

  it.each(['light', 'dark'])('draws every control in the %s theme (screenshot kept)', (theme) =>
    withGallery(theme, async (page) => {
      expect(await page.evaluate(() => [...document.documentElement.classList])).toContain(theme);
      // The gallery's own layout classes reach its stylesheet.
      expect(
        await page.getByTestId('gallery-grid').evaluate((el) => getComputedStyle(el).display),
      ).toBe('grid');
      const { toggle, menu } = await dropdown(page, 'gallery-dropdown-stay');
      await opened(page, toggle, menu);
      await page.evaluate(() => document.fonts.ready);
      await mkdir(artifactsDir, { recursive: true });
      await page.screenshot({
        path: join(artifactsDir, `kit-gallery-${theme}.png`),
        fullPage: true,
      });
    }),
  );
});
