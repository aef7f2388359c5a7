// The payment QR images drawn by Chromium's own canvas and image loading,
// read back with a QR decoder: the plain code and the logo code both carry
// their payload; the logo comes from the page's own assets, and a logo that
// cannot be loaded fails the logo code.
import { fileURLToPath } from 'node:url';
import jsQR from 'jsqr';
import type { Browser, Page } from 'playwright-core';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { distDir, launchChromium, serveStatic, type StaticServer } from './harness';

const entry = fileURLToPath(new URL('./paymentQrPage.ts', import.meta.url));

/** The images' module bundled for the browser as one classic script. */
async function bundledScript(): Promise<string> {
  const built = await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: ['iife'], name: 'paymentQrPage' },
      rolldownOptions: { output: { inlineDynamicImports: true } },
    },
  });
  const outputs = (Array.isArray(built) ? built : [built]) as Rolldown.RolldownOutput[];
  const chunk = outputs[0].output.find((file) => file.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('no script was bundled');
  return chunk.code;
}

interface Pixels {
  width: number;
  height: number;
  data: number[];
}

/** Renders in the page and gives the image's pixels, or the failure's message. */
function render(page: Page, call: string): Promise<Pixels | { failed: string }> {
  return page.evaluate(async (code) => {
    const qr = (window as unknown as { paymentQr: Record<string, unknown> }).paymentQr;
    let address: string;
    try {
      address = await (new Function('qr', `return ${code}`)(qr) as Promise<string>);
    } catch (failure) {
      return { failed: failure instanceof Error ? failure.message : String(failure) };
    }
    const image = new Image();
    image.src = address;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: pixels.width, height: pixels.height, data: Array.from(pixels.data) };
  }, call);
}

function decoded(pixels: Pixels): string | undefined {
  return jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height)?.data;
}

describe('payment QR images in Chromium', () => {
  let server: StaticServer;
  let browser: Browser;
  let page: Page;
  const logoRequests: string[] = [];

  beforeAll(async () => {
    const script = await bundledScript();
    server = await serveStatic(distDir, {});
    browser = await launchChromium();
    page = await browser.newPage();
    await page.route('**/qr-check', (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>QR</title>' }),
    );
    page.on('request', (request) => {
      if (request.url().includes('/payment-providers/')) logoRequests.push(request.url());
    });
    await page.goto(new URL('/qr-check', server.url).href);
    await page.addScriptTag({ content: script });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  const payload = 'https://pay.example.test/qr/7f3a9c21?amount=2410';

  it('draws the plain code 280 px wide, which reads back as its payload without the logo', async () => {
    const pixels = await render(page, `qr.renderPaymentQr(${JSON.stringify(payload)})`);
    if ('failed' in pixels) throw new Error(pixels.failed);
    expect(pixels.width).toBe(280);
    expect(decoded(pixels)).toBe(payload);
    expect(logoRequests).toEqual([]);
  });

  it('draws the logo code with the logo from the page assets, and it reads back as its payload', async () => {
    const pixels = await render(
      page,
      `qr.renderPaymentQr(${JSON.stringify(payload)}, 'kaspi_pay')`,
    );
    if ('failed' in pixels) throw new Error(pixels.failed);
    expect(pixels.width).toBe(280);
    expect(decoded(pixels)).toBe(payload);
    expect(logoRequests).toEqual([
      new URL('/payment-providers/qr_kaspi_logo.svg', server.url).href,
    ]);
    // The plate's centre is the logo's, not a module's: the logo was drawn.
    const centre = (140 * 280 + 140) * 4;
    expect(pixels.data.slice(centre, centre + 3)).not.toEqual([0, 0, 0]);
    expect(pixels.data.slice(centre, centre + 3)).not.toEqual([255, 255, 255]);
  });

  it.each(['/payment-providers/missing.svg', 'http://127.0.0.1:9/logo.svg'])(
    'fails the logo code when the logo at %s cannot be loaded',
    async (logoSrc) => {
      const outcome = await render(
        page,
        `qr.renderKaspiQr(qr.encoder, 'PAY-1', { logoSrc: ${JSON.stringify(logoSrc)} })`,
      );
      expect(outcome).toEqual({ failed: 'Kaspi Pay QR logo failed to load' });
    },
  );
});
