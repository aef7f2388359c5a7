import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  collectErrors,
  contentSecurityPolicy,
  distDir,
  launchChromium,
  readBuiltPage,
  serveStatic,
  type StaticServer,
} from './harness';

const html = readBuiltPage();

describe('the stylesheet in Chromium', () => {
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

  /** The login page with "hs_theme" set beforehand; fails on any console error. */
  async function withPage(
    theme: string | null,
    options: BrowserContextOptions,
    check: (page: Page, requested: string[]) => Promise<void>,
  ): Promise<void> {
    const context = await browser.newContext(options);
    try {
      const page = await context.newPage();
      const errors = collectErrors(page);
      const requested: string[] = [];
      page.on('request', (request) => requested.push(request.url()));
      if (theme !== null) {
        await page.addInitScript((value) => localStorage.setItem('hs_theme', value), theme);
      }
      await page.goto(server.url);
      await page.getByTestId('pos-login-screen').waitFor();
      await check(page, requested);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  }

  /** Computed colours of the body and of an element painted in the theme's tokens. */
  const colours = (page: Page) =>
    page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.color = 'var(--primary)';
      probe.style.backgroundColor = 'var(--success)';
      probe.style.borderColor = 'var(--brand-shard-1)';
      document.body.append(probe);
      const body = getComputedStyle(document.body);
      const style = getComputedStyle(probe);
      const result = {
        background: body.backgroundColor,
        text: body.color,
        primary: style.color,
        success: style.backgroundColor,
        shard: style.borderTopColor,
      };
      probe.remove();
      return result;
    });

  it.each([
    {
      theme: 'light',
      scheme: 'dark',
      expected: {
        background: 'rgb(255, 255, 255)', // white
        text: 'rgb(41, 37, 37)', // vorn-admin-gray 800
        primary: 'rgb(177, 18, 58)', // vorn-admin 600
        success: 'rgb(0, 149, 136)', // teal 600
        shard: 'rgb(139, 15, 45)',
      },
    },
    {
      theme: 'dark',
      scheme: 'light',
      expected: {
        background: 'rgb(38, 38, 38)', // neutral 800
        text: 'rgb(229, 229, 229)', // neutral 200
        primary: 'rgb(211, 50, 80)', // vorn-admin 500
        success: 'rgb(0, 211, 189)', // teal 400
        shard: 'rgb(194, 41, 80)',
      },
    },
  ] as const)(
    '$theme: the body and the primary colour as the theme says',
    ({ theme, scheme, expected }) =>
      withPage(theme, { colorScheme: scheme }, async (page) => {
        expect(await colours(page)).toEqual(expected);
      }),
  );

  it('takes the dark brand-mark colour inside a dark-toned element on a light page', () =>
    withPage('light', {}, async (page) => {
      const shards = await page.evaluate(() => {
        const tone = document.createElement('div');
        tone.dataset.brandTone = 'dark';
        document.body.append(tone);
        const style = getComputedStyle(tone);
        return [1, 2, 3].map((n) => style.getPropertyValue(`--brand-shard-${n}`).trim());
      });
      expect(shards).toEqual(['#c22950', '#b1123a', '#e0486e']);
    }));

  it('draws Russian, Kazakh and the tenge sign in Noto Sans from the page’s own files', () =>
    withPage(null, {}, async (page, requested) => {
      const family = await page.evaluate(async () => {
        const text = document.createElement('p');
        text.textContent = 'Касса Қазақстан 1 500 ₸';
        document.body.append(text);
        await document.fonts.ready;
        await document.fonts.load('400 16px "Noto Sans"', text.textContent);
        await document.fonts.load('700 16px "Noto Sans"', text.textContent);
        return getComputedStyle(text).fontFamily;
      });
      expect(family.startsWith('"Noto Sans"')).toBe(true);

      const fonts = requested.filter((url) => url.endsWith('.woff2'));
      expect(fonts.every((url) => url.startsWith(server.url))).toBe(true);
      // Basic Cyrillic, the Kazakh letters and the tenge sign, Latin digits; one
      // variable file covers both weights.
      const subsets = fonts.map((url) => /noto-sans-([a-z-]+)-wght/.exec(url)?.[1]).sort();
      expect(subsets).toEqual(['cyrillic', 'cyrillic-ext', 'latin', 'latin-ext']);
    }));

  it('shows the print-only utility on paper alone', () =>
    withPage(null, {}, async (page) => {
      await page.evaluate(() => {
        const receipt = document.createElement('section');
        receipt.className = 'print-only';
        receipt.id = 'receipt';
        document.body.append(receipt);
      });
      const display = () =>
        page.evaluate(() => getComputedStyle(document.getElementById('receipt')!).display);
      expect(await display()).toBe('none');
      await page.emulateMedia({ media: 'print' });
      expect(await display()).toBe('block');
    }));
});
