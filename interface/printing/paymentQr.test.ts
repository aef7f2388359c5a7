import { describe, expect, it, vi } from 'vitest';
import {
  canvasUnavailableMessage,
  clampNumber,
  drawQrLogo,
  drawQrModules,
  fillRoundedRect,
  kaspiQrOptions,
  qrKaspiDefaults,
  qrLogoGeometry,
  qrModuleGrid,
  renderKaspiQr,
  renderPaymentQr,
  type QrDrawingContext,
  type QrEncoder,
} from './paymentQr';

/** A drawing context that writes down what is drawn, with the fill colour of the moment. */
function recordingContext() {
  const calls: string[] = [];
  const context = {
    fillStyle: '' as CanvasRenderingContext2D['fillStyle'],
    imageSmoothingEnabled: true,
    imageSmoothingQuality: 'low' as ImageSmoothingQuality,
    fillRect: (x: number, y: number, w: number, h: number) =>
      calls.push(`rect ${String(context.fillStyle)} ${x},${y} ${w}x${h}`),
    beginPath: () => calls.push('begin'),
    moveTo: (x: number, y: number) => calls.push(`move ${x},${y}`),
    lineTo: (x: number, y: number) => calls.push(`line ${x},${y}`),
    quadraticCurveTo: (cx: number, cy: number, x: number, y: number) =>
      calls.push(`curve ${cx},${cy} ${x},${y}`),
    closePath: () => calls.push('close'),
    fill: () => calls.push(`fill ${String(context.fillStyle)}`),
    drawImage: (_image: CanvasImageSource, x: number, y: number, w: number, h: number) =>
      calls.push(
        `image ${x},${y} ${w}x${h} smooth=${context.imageSmoothingEnabled}/${context.imageSmoothingQuality}`,
      ),
  };
  return { context: context as unknown as QrDrawingContext, calls };
}

const logo = {} as CanvasImageSource;

describe('clampNumber', () => {
  it.each([
    [0.5, 0.08, 0.18, 0.16, 0.18],
    [0.01, 0.08, 0.18, 0.16, 0.08],
    [0.1, 0.08, 0.12, 0.1, 0.1],
    [undefined, 0, 1, 0.5, 0.5],
    [Number.NaN, 0, 1, 0.5, 0.5],
    [Number.POSITIVE_INFINITY, 0, 1, 0.5, 0.5],
    ['0.1', 0, 1, 0.5, 0.5],
    [null, 0, 1, 0.5, 0.5],
  ])('%s into [%s, %s] with default %s gives %s', (value, min, max, fallback, expected) => {
    expect(clampNumber(value, min, max, fallback)).toBe(expected);
  });
});

describe('kaspiQrOptions', () => {
  it.each([
    [{}, {}],
    [{ outputSize: 100 }, { outputSize: 160 }],
    [{ outputSize: 300.5 }, { outputSize: 301 }],
    [{ marginModules: 2 }, { marginModules: 4 }],
    [{ logoSizeRatio: 0.5 }, { logoSizeRatio: 0.18 }],
    [{ logoSizeRatio: 0.01 }, { logoSizeRatio: 0.08 }],
    [{ logoSizeRatio: '0.12' }, { logoSizeRatio: 0.16 }],
    [{ logoBorderRadius: 6 }, { logoBorderRadius: 6 }],
    [{ logoSrc: '   ', logoPath: ' /own.svg ' }, { logoSrc: '/own.svg' }],
    [{ logoSrc: ' ', logoPath: '' }, { logoSrc: '/payment-providers/qr_kaspi_logo.svg' }],
    [
      { darkColor: ' #112233 ', lightColor: '' },
      { darkColor: '#112233', lightColor: '#FFFFFF' },
    ],
    [{ errorCorrectionLevel: 'Q' }, { errorCorrectionLevel: 'Q' }],
  ])('%j normalises to the defaults with %j', (given, changed) => {
    expect(kaspiQrOptions(given)).toEqual({ ...qrKaspiDefaults, ...changed });
  });
});

describe('qrLogoGeometry', () => {
  const style = (changed: Partial<typeof qrKaspiDefaults>) => ({ ...qrKaspiDefaults, ...changed });
  it.each([
    [
      'the default style at 280 px',
      280,
      style({}),
      {
        logoSize: 45,
        padding: 5,
        backgroundSize: 55,
        backgroundX: 113,
        logoX: 118,
        borderRadius: 10,
      },
    ],
    [
      'a plate over the limit, shrunk to it',
      280,
      style({ logoSizeRatio: 0.18, logoPaddingRatio: 0.12 }),
      {
        logoSize: 45,
        padding: 5,
        backgroundSize: 55,
        backgroundX: 113,
        logoX: 118,
        borderRadius: 10,
      },
    ],
    [
      'a radius in pixels',
      280,
      style({ logoBorderRadius: 6 }),
      {
        logoSize: 45,
        padding: 5,
        backgroundSize: 55,
        backgroundX: 113,
        logoX: 118,
        borderRadius: 6,
      },
    ],
    [
      'a radius of half the plate',
      280,
      style({ logoBorderRadius: 0.5 }),
      {
        logoSize: 45,
        padding: 5,
        backgroundSize: 55,
        backgroundX: 113,
        logoX: 118,
        borderRadius: 28,
      },
    ],
    [
      'a negative radius',
      280,
      style({ logoBorderRadius: -3 }),
      {
        logoSize: 45,
        padding: 5,
        backgroundSize: 55,
        backgroundX: 113,
        logoX: 118,
        borderRadius: 0,
      },
    ],
    [
      'the smallest image',
      160,
      style({}),
      { logoSize: 26, padding: 3, backgroundSize: 32, backgroundX: 64, logoX: 67, borderRadius: 6 },
    ],
  ])('%s', (_name, size, options, expected) => {
    const geometry = qrLogoGeometry(size, options);
    expect(geometry).toEqual({
      ...expected,
      backgroundY: expected.backgroundX,
      logoY: expected.logoX,
    });
  });
});

describe('qrModuleGrid', () => {
  it.each([
    [29, 4, 280, 7, 10],
    [25, 4, 280, 8, 8],
  ])(
    '%i modules with margin %i at %i px: %i px a module from %i',
    (size, margin, output, moduleSize, start) => {
      expect(qrModuleGrid({ size }, { outputSize: output, marginModules: margin })).toEqual({
        moduleSize,
        start,
      });
    },
  );
});

describe('drawing', () => {
  it('fills the light square, then each dark module on the centred grid', () => {
    const { context, calls } = recordingContext();
    const matrix = { size: 2, data: [1, 0, 0, 1] };
    drawQrModules(context, matrix, kaspiQrOptions({ outputSize: 165, darkColor: '#010203' }));
    expect(context.imageSmoothingEnabled).toBe(false);
    // 10 modules of 16 px in 165 px: 5 px over, 2 before the grid.
    expect(calls).toEqual([
      'rect #FFFFFF 0,0 165x165',
      'rect #010203 66,66 16x16',
      'rect #010203 82,82 16x16',
    ]);
  });

  it.each([
    [10, 10],
    [-4, 0],
    [80, 20],
  ])('a rounded rectangle with radius %i turns its corners at %i', (radius, used) => {
    const { context, calls } = recordingContext();
    fillRoundedRect(context, 0, 0, 40, 60, radius);
    expect(calls).toEqual([
      'begin',
      `move ${used},0`,
      `line ${40 - used},0`,
      `curve 40,0 40,${used}`,
      `line 40,${60 - used}`,
      `curve 40,60 ${40 - used},60`,
      `line ${used},60`,
      `curve 0,60 0,${60 - used}`,
      `line 0,${used}`,
      `curve 0,0 ${used},0`,
      'close',
      'fill ',
    ]);
  });

  it('puts the logo on its plate over the modules, smoothed', async () => {
    const { context, calls } = recordingContext();
    const load = vi.fn(async () => logo);
    await drawQrLogo(context, kaspiQrOptions({ logoBackgroundColor: '#FAFAFA' }), load);
    expect(load).toHaveBeenCalledWith('/payment-providers/qr_kaspi_logo.svg');
    expect(calls[0]).toBe('begin');
    expect(calls[1]).toBe('move 123,113');
    expect(calls).toContain('fill #FAFAFA');
    expect(calls.at(-1)).toBe('image 118,118 45x45 smooth=true/high');
  });
});

describe('renderPaymentQr', () => {
  /** The real encoder's module matrix with a PNG address that names the request. */
  async function encoder(): Promise<QrEncoder> {
    const real = await import('qrcode');
    return {
      create: (text, options) => real.create(text, options),
      toDataURL: async (text, options) =>
        `data:image/png;base64,plain:${text}:${options.width}:${options.margin}:${options.errorCorrectionLevel}`,
    };
  }

  function canvasWith(context: QrDrawingContext | null): () => HTMLCanvasElement {
    return () =>
      ({
        getContext: () => context,
        toDataURL: (type: string) => `data:${type};base64,drawn`,
      }) as unknown as HTMLCanvasElement;
  }

  it.each([[undefined], [''], ['other_provider']])(
    'gives the plain code for provider %j and never loads the logo',
    async (providerKey) => {
      const loadLogo = vi.fn(async () => logo);
      const image = await renderPaymentQr('PAY-1', providerKey, { loadEncoder: encoder, loadLogo });
      expect(image).toBe('data:image/png;base64,plain:PAY-1:280:2:M');
      expect(loadLogo).not.toHaveBeenCalled();
    },
  );

  it('draws the logo code at level H for "kaspi_pay"', async () => {
    const { context, calls } = recordingContext();
    const loadLogo = vi.fn(async () => logo);
    const image = await renderPaymentQr('PAY-1', 'kaspi_pay', {
      loadEncoder: encoder,
      loadLogo,
      createCanvas: canvasWith(context),
    });
    expect(image).toBe('data:image/png;base64,drawn');
    expect(loadLogo).toHaveBeenCalledWith('/payment-providers/qr_kaspi_logo.svg');
    // A short payload at level H is a 21-module code: 29 with the quiet zone, 9 px a module from 9.
    expect(calls).toContain('rect #000000 45,45 9x9');
    expect(calls.at(-1)).toBe('image 118,118 45x45 smooth=true/high');
  });

  it('fails the logo code when the logo does not load, with no image', async () => {
    const { context } = recordingContext();
    await expect(
      renderPaymentQr('PAY-1', 'kaspi_pay', {
        loadEncoder: encoder,
        loadLogo: () => Promise.reject(new Error('Kaspi Pay QR logo failed to load')),
        createCanvas: canvasWith(context),
      }),
    ).rejects.toThrow('Kaspi Pay QR logo failed to load');
  });

  it('fails without a 2D drawing context', async () => {
    await expect(
      renderKaspiQr(
        await encoder(),
        'PAY-1',
        {},
        {
          createCanvas: canvasWith(null),
          loadLogo: async () => logo,
        },
      ),
    ).rejects.toThrow(canvasUnavailableMessage);
  });

  it('passes a failure to obtain the encoder on', async () => {
    await expect(
      renderPaymentQr('PAY-1', null, {
        loadEncoder: () => Promise.reject(new Error('no encoder')),
      }),
    ).rejects.toThrow('no encoder');
  });

  it('renders the plain code with the real encoder as a PNG address', async () => {
    const image = await renderPaymentQr('https://example.test/receipt?id=1');
    expect(image).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
  });
});
