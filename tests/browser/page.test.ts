import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  collectErrors,
  contentSecurityPolicy,
  distDir,
  inlineScripts,
  launchChromium,
  readBuiltPage,
  serveStatic,
  type StaticServer,
} from './harness';

const html = readBuiltPage();

describe('the built page', () => {
  it('has the pre-paint script as its only inline script', () => {
    const scripts = inlineScripts(html);
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toContain("localStorage.getItem('hs_theme')");
  });

  it('loads the window module as a chunk of its own', () => {
    const files = readdirSync(join(distDir, 'assets'));
    expect(files.some((name) => /^window-[\w-]+\.js$/.test(name))).toBe(true);
  });
});

describe("in Chromium under the shell's content security policy", () => {
  let server: StaticServer;
  let browser: Browser;

  beforeAll(async () => {
    server = await serveStatic(distDir, { 'Content-Security-Policy': contentSecurityPolicy(html) });
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  /**
   * Opens the page at `search` in a context of its own and fails the test on
   * any console error, including the browser's reports of policy violations.
   */
  async function withPage(
    search: string,
    options: BrowserContextOptions,
    prepare: (page: Page) => Promise<unknown>,
    check: (page: Page) => Promise<void>,
  ): Promise<void> {
    const context = await browser.newContext(options);
    try {
      const page = await context.newPage();
      const errors = collectErrors(page);
      await prepare(page);
      await page.goto(server.url + search);
      await check(page);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  }

  const nothing = async () => {};

  it('keeps the document in the shape the shell expects', async () => {
    expect(html.startsWith('<!doctype html>')).toBe(true);
    const page = await browser.newPage();
    try {
      const shape = await page.evaluate((source) => {
        const document = new DOMParser().parseFromString(source, 'text/html');
        const summary = (element: Element) => ({
          tag: element.localName,
          attributes: Object.fromEntries([...element.attributes].map((a) => [a.name, a.value])),
          ...(element.localName === 'title' ? { text: element.textContent } : {}),
        });
        return {
          html: summary(document.documentElement),
          head: [...document.head.children].map(summary),
          body: summary(document.body),
          bodyContent: document.body.innerHTML.trim(),
        };
      }, html);

      expect(shape.html.attributes).toEqual({
        lang: 'ru',
        class: 'min-h-full',
        'data-theme': 'theme-vorn-admin',
      });
      expect(shape.head).toEqual([
        { tag: 'meta', attributes: { charset: 'UTF-8' } },
        {
          tag: 'meta',
          attributes: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' },
        },
        { tag: 'title', attributes: {}, text: 'Vorn Касса' },
        { tag: 'script', attributes: {} },
        {
          tag: 'script',
          attributes: {
            type: 'module',
            crossorigin: '',
            src: expect.stringMatching(/^\/assets\/index-[\w-]+\.js$/),
          },
        },
        // The module the windows' own chunks share with the page's script.
        {
          tag: 'link',
          attributes: {
            rel: 'modulepreload',
            crossorigin: '',
            href: expect.stringMatching(/^\/assets\/[\w-]+\.js$/),
          },
        },
        {
          tag: 'link',
          attributes: {
            rel: 'stylesheet',
            crossorigin: '',
            href: expect.stringMatching(/^\/assets\/index-[\w-]+\.css$/),
          },
        },
      ]);
      expect(shape.body.attributes).toEqual({ class: 'bg-background text-foreground' });
      expect(shape.bodyContent).toBe('<div id="root"></div>');
    } finally {
      await page.close();
    }
  });

  // The main window draws itself for a signed-in cashier only.
  const signedIn = async (page: Page) => {
    // The back office of this page: no shift, no warehouses.
    await page.route('**/api/v1/**', (route) =>
      route.fulfill({
        contentType: 'application/json',
        body: route.request().url().endsWith('/pos/shifts/current')
          ? '{"shift":null,"expired":false}'
          : '[]',
      }),
    );
    await page.addInitScript(
      ({ serverUrl }) => {
        const user = { id: 'u1', tenantId: 't1', email: 'anna@shop.kz' };
        const session = {
          accessToken: 'a',
          refreshToken: 'r',
          user,
          tenantId: 't1',
          storeId: 's1',
        };
        localStorage.setItem('vorn.pos.pos-session.json.session', JSON.stringify(session));
        localStorage.setItem('vorn.pos.pos-settings.json.settings', JSON.stringify({ serverUrl }));
      },
      { serverUrl: `${server.url}api/v1` },
    );
  };

  it.each([
    ['?window=settings', 'pos-settings-screen'],
    ['?window=main', 'pos-main-screen'],
    ['?window=MAIN', 'pos-login-screen'],
    ['?window=', 'pos-login-screen'],
    ['', 'pos-login-screen'],
  ])('%j shows only %s', (search, testId) =>
    withPage(search, {}, search === '?window=main' ? signedIn : nothing, async (page) => {
      await page.getByTestId(testId).waitFor();
      expect(await page.locator('[data-testid^="pos-"][data-testid$="-screen"]').count()).toBe(1);
    }),
  );

  it.each([
    { stored: 'auto', scheme: 'dark', theme: 'dark' },
    { stored: null, scheme: 'dark', theme: 'dark' },
    { stored: '', scheme: 'dark', theme: 'dark' },
    { stored: 'auto', scheme: 'light', theme: 'light' },
    { stored: 'dark', scheme: 'light', theme: 'dark' },
    { stored: 'light', scheme: 'dark', theme: 'light' },
    { stored: 'blue', scheme: 'dark', theme: 'light' },
    { stored: 'unreadable', scheme: 'dark', theme: 'light' },
  ] as const)(
    'hs_theme $stored with a $scheme system scheme is $theme before any module runs',
    ({ stored, scheme, theme }) =>
      withPage(
        '',
        { colorScheme: scheme },
        (page) =>
          page.addInitScript((value) => {
            const { getItem } = Storage.prototype;
            if (value === 'unreadable') {
              Storage.prototype.getItem = () => {
                throw new DOMException('Storage is disabled', 'SecurityError');
              };
            } else if (value !== null) {
              localStorage.setItem('hs_theme', value);
            }
            // Parsing is done and deferred module scripts have not run yet.
            document.addEventListener('readystatechange', () => {
              if (document.readyState !== 'interactive') return;
              Storage.prototype.getItem = getItem;
              Object.assign(window, {
                beforeModules: {
                  classes: [...document.documentElement.classList],
                  bundleRan: 'HSStaticMethods' in window,
                },
              });
            });
          }, stored),
        async (page) => {
          await page.getByTestId('pos-login-screen').waitFor();
          const { classes, bundleRan } = await page.evaluate(
            () =>
              (window as unknown as { beforeModules: { classes: string[]; bundleRan: boolean } })
                .beforeModules,
          );
          expect(bundleRan).toBe(false);
          expect(classes.filter((name) => name === 'dark' || name === 'light')).toEqual([theme]);
        },
      ),
  );

  it('ships the widget library and initialises widgets inserted after start', () =>
    withPage('', {}, nothing, async (page) => {
      await page.getByTestId('pos-login-screen').waitFor();
      await page.evaluate(() => {
        const dropdown = document.createElement('div');
        dropdown.className = 'hs-dropdown';
        dropdown.id = 'late-dropdown';
        dropdown.innerHTML =
          '<button type="button" class="hs-dropdown-toggle">Меню</button>' +
          '<div class="hs-dropdown-menu hidden"></div>';
        document.getElementById('root')!.append(dropdown);
      });
      await page.waitForFunction(() => {
        const widgets = window as unknown as {
          $hsDropdownCollection?: { element: { el: Element } }[];
        };
        return widgets.$hsDropdownCollection?.some(
          ({ element }) => element.el.id === 'late-dropdown',
        );
      });
    }));
});
