/**
 * Payment QR images: a text as a PNG data address, either the plain code or,
 * for the provider "kaspi_pay", a code drawn module by module at level "H"
 * with the provider's logo on a rounded plate in its centre.
 *
 * The encoder is loaded on first use, so the main bundle does not carry it.
 */
import { finiteOr } from '../shell/plainObject';

/** The QR error-correction levels. */
export type QrErrorLevel = 'L' | 'M' | 'Q' | 'H';

/** A code's modules: `size` per side, one dark flag per module row by row ((x, y) at y × size + x). */
export interface QrModuleMatrix {
  size: number;
  data: ArrayLike<number | boolean>;
}

/** What the images need of the QR encoder. */
export interface QrEncoder {
  create(
    text: string,
    options: { errorCorrectionLevel: QrErrorLevel },
  ): { modules: QrModuleMatrix };
  toDataURL(
    text: string,
    options: {
      width: number;
      margin: number;
      errorCorrectionLevel: QrErrorLevel;
      type: 'image/png';
    },
  ): Promise<string>;
}

/** The style of the logo code, normalised. */
export interface KaspiQrOptions {
  logoSrc: string;
  logoSizeRatio: number;
  logoPaddingRatio: number;
  logoBackgroundColor: string;
  /** Up to 1: a fraction of the plate's side; above 1: pixels. */
  logoBorderRadius: number;
  outputSize: number;
  errorCorrectionLevel: QrErrorLevel;
  marginModules: number;
  darkColor: string;
  lightColor: string;
}

/** A style as given: any member may be missing or of any type; `logoPath` is accepted for `logoSrc`. */
export type KaspiQrInput = { [K in keyof KaspiQrOptions]?: unknown } & { logoPath?: unknown };

/** Where the provider's logo is served from the page's own assets. */
export const kaspiLogoPath = '/payment-providers/qr_kaspi_logo.svg';

export const qrKaspiDefaults: Readonly<KaspiQrOptions> = Object.freeze({
  logoSrc: kaspiLogoPath,
  logoSizeRatio: 0.16,
  logoPaddingRatio: 0.1,
  logoBackgroundColor: '#FFFFFF',
  logoBorderRadius: 0.18,
  outputSize: 280,
  errorCorrectionLevel: 'H',
  marginModules: 4,
  darkColor: '#000000',
  lightColor: '#FFFFFF',
});

/** The logo plate is at most this share of the image's side. */
const maxLogoPlateRatio = 0.2;

/** How long a logo may take to load before the render fails. */
export const qrLogoDeadlineMs = 10_000;

export const canvasUnavailableMessage = 'QR canvas context is unavailable';
export const logoFailedMessage = 'Kaspi Pay QR logo failed to load';

/** A finite number clamped into [min, max]; anything else (a numeric text too) gives `fallback`. */
export function clampNumber(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

/** Rounds to the nearest integer, halves up. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function textOr(value: unknown, fallback: string): string {
  return trimmedText(value) || fallback;
}

function isErrorLevel(value: unknown): value is QrErrorLevel {
  return value === 'L' || value === 'M' || value === 'Q' || value === 'H';
}

/** The style of the logo code with every member normalised. */
export function kaspiQrOptions(given: KaspiQrInput = {}): KaspiQrOptions {
  const d = qrKaspiDefaults;
  return {
    logoSrc: trimmedText(given.logoSrc) || trimmedText(given.logoPath) || d.logoSrc,
    logoSizeRatio: clampNumber(given.logoSizeRatio, 0.08, 0.18, d.logoSizeRatio),
    logoPaddingRatio: clampNumber(given.logoPaddingRatio, 0.08, 0.12, d.logoPaddingRatio),
    logoBackgroundColor: textOr(given.logoBackgroundColor, d.logoBackgroundColor),
    logoBorderRadius: finiteOr(given.logoBorderRadius, d.logoBorderRadius),
    outputSize: Math.max(160, roundHalfUp(finiteOr(given.outputSize, d.outputSize))),
    errorCorrectionLevel: isErrorLevel(given.errorCorrectionLevel)
      ? given.errorCorrectionLevel
      : d.errorCorrectionLevel,
    marginModules: Math.max(4, roundHalfUp(finiteOr(given.marginModules, d.marginModules))),
    darkColor: textOr(given.darkColor, d.darkColor),
    lightColor: textOr(given.lightColor, d.lightColor),
  };
}

/** Whether module (x, y) is dark; a module outside the code is light. */
export function isDarkModule(matrix: QrModuleMatrix, x: number, y: number): boolean {
  if (x < 0 || y < 0 || x >= matrix.size || y >= matrix.size) return false;
  return Boolean(matrix.data[y * matrix.size + x]);
}

export interface QrModuleGrid {
  /** Pixels per module. */
  moduleSize: number;
  /** The grid's offset from the image's top and left edges. */
  start: number;
}

/** Whole pixels per module and the offset that centres the code with its quiet zone. */
export function qrModuleGrid(
  matrix: Pick<QrModuleMatrix, 'size'>,
  options: Pick<KaspiQrOptions, 'outputSize' | 'marginModules'>,
): QrModuleGrid {
  const count = matrix.size + 2 * options.marginModules;
  const moduleSize = Math.max(1, Math.floor(options.outputSize / count));
  return { moduleSize, start: Math.floor((options.outputSize - moduleSize * count) / 2) };
}

export interface QrLogoGeometry {
  logoSize: number;
  padding: number;
  backgroundSize: number;
  backgroundX: number;
  backgroundY: number;
  logoX: number;
  logoY: number;
  borderRadius: number;
}

/** Where the plate and the logo sit, in whole pixels; a negative corner radius counts as 0. */
export function qrLogoGeometry(
  outputSize: number,
  options: Pick<KaspiQrOptions, 'logoSizeRatio' | 'logoPaddingRatio' | 'logoBorderRadius'>,
): QrLogoGeometry {
  const limit = Math.floor(outputSize * maxLogoPlateRatio);
  let logoSize = roundHalfUp(outputSize * options.logoSizeRatio);
  let padding = roundHalfUp(logoSize * options.logoPaddingRatio);
  if (logoSize + 2 * padding > limit) {
    logoSize = Math.floor(limit / (1 + 2 * options.logoPaddingRatio));
    padding = roundHalfUp(logoSize * options.logoPaddingRatio);
  }
  const backgroundSize = logoSize + 2 * padding;
  const backgroundX = roundHalfUp((outputSize - backgroundSize) / 2);
  const radius =
    options.logoBorderRadius <= 1
      ? roundHalfUp(backgroundSize * options.logoBorderRadius)
      : roundHalfUp(options.logoBorderRadius);
  return {
    logoSize,
    padding,
    backgroundSize,
    backgroundX,
    backgroundY: backgroundX,
    logoX: backgroundX + padding,
    logoY: backgroundX + padding,
    borderRadius: Math.max(0, radius),
  };
}

/** The drawing operations the images use. */
export type QrDrawingContext = Pick<
  CanvasRenderingContext2D,
  | 'fillStyle'
  | 'imageSmoothingEnabled'
  | 'imageSmoothingQuality'
  | 'fillRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'quadraticCurveTo'
  | 'closePath'
  | 'fill'
  | 'drawImage'
>;

/** Fills the whole square, then every dark module, with smoothing off. */
export function drawQrModules(
  context: QrDrawingContext,
  matrix: QrModuleMatrix,
  options: KaspiQrOptions,
): void {
  const { moduleSize, start } = qrModuleGrid(matrix, options);
  context.imageSmoothingEnabled = false;
  context.fillStyle = options.lightColor;
  context.fillRect(0, 0, options.outputSize, options.outputSize);
  context.fillStyle = options.darkColor;
  for (let y = 0; y < matrix.size; y += 1) {
    for (let x = 0; x < matrix.size; x += 1) {
      if (!isDarkModule(matrix, x, y)) continue;
      context.fillRect(
        start + (x + options.marginModules) * moduleSize,
        start + (y + options.marginModules) * moduleSize,
        moduleSize,
        moduleSize,
      );
    }
  }
}

/**
 * Fills a rectangle with rounded corners in the current fill colour: the
 * radius is at most half of either side and never below 0; each corner is a
 * quadratic curve whose control point is the corner itself.
 */
export function fillRoundedRect(
  context: QrDrawingContext,
  x: number,
  y: number,
  width: number,
  height: number,
  radius: number,
): void {
  const r = Math.max(0, Math.min(radius, width / 2, height / 2));
  context.beginPath();
  context.moveTo(x + r, y);
  context.lineTo(x + width - r, y);
  context.quadraticCurveTo(x + width, y, x + width, y + r);
  context.lineTo(x + width, y + height - r);
  context.quadraticCurveTo(x + width, y + height, x + width - r, y + height);
  context.lineTo(x + r, y + height);
  context.quadraticCurveTo(x, y + height, x, y + height - r);
  context.lineTo(x, y + r);
  context.quadraticCurveTo(x, y, x + r, y);
  context.closePath();
  context.fill();
}

/** Loads an image from `source`; fails with the logo's text when it cannot be loaded or decoded in time. */
export function loadQrLogo(
  source: string,
  deadlineMs: number = qrLogoDeadlineMs,
): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const timer = setTimeout(() => fail(), deadlineMs);
    function fail() {
      clearTimeout(timer);
      image.onload = null;
      image.onerror = null;
      reject(new Error(logoFailedMessage));
    }
    image.decoding = 'async';
    image.onerror = fail;
    image.onload = () => {
      image.onload = null;
      image.onerror = null;
      // Loaded is not yet decoded: an image the engine cannot draw fails here too.
      image.decode().then(
        () => {
          clearTimeout(timer);
          resolve(image);
        },
        () => fail(),
      );
    };
    image.src = source;
  });
}

/** Loads the logo, then puts it on its rounded plate over the modules. */
export async function drawQrLogo(
  context: QrDrawingContext,
  options: KaspiQrOptions,
  load: (source: string) => Promise<CanvasImageSource> = loadQrLogo,
): Promise<void> {
  const logo = await load(options.logoSrc);
  const geometry = qrLogoGeometry(options.outputSize, options);
  context.fillStyle = options.logoBackgroundColor;
  fillRoundedRect(
    context,
    geometry.backgroundX,
    geometry.backgroundY,
    geometry.backgroundSize,
    geometry.backgroundSize,
    geometry.borderRadius,
  );
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(logo, geometry.logoX, geometry.logoY, geometry.logoSize, geometry.logoSize);
}

/** How the images get their encoder, drawing surface and logo; tests give their own. */
export interface PaymentQrServices {
  loadEncoder(): Promise<QrEncoder>;
  createCanvas(size: number): HTMLCanvasElement;
  loadLogo(source: string): Promise<CanvasImageSource>;
}

function createCanvas(size: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  return canvas;
}

let encoderLoading: Promise<QrEncoder> | null = null;

/** The QR encoder, loaded once; a failed load is tried again on the next render. */
function loadEncoder(): Promise<QrEncoder> {
  encoderLoading ??= import('qrcode').then(
    (module) => ('default' in module && module.default ? module.default : module) as QrEncoder,
    (failure: unknown) => {
      encoderLoading = null;
      throw failure;
    },
  );
  return encoderLoading;
}

const defaultServices: PaymentQrServices = { loadEncoder, createCanvas, loadLogo: loadQrLogo };

/** The logo code of `payload` as a PNG data address. */
export async function renderKaspiQr(
  encoder: QrEncoder,
  payload: string,
  options: KaspiQrInput = {},
  services: Pick<PaymentQrServices, 'createCanvas' | 'loadLogo'> = defaultServices,
): Promise<string> {
  const style = kaspiQrOptions(options);
  const code = encoder.create(payload, { errorCorrectionLevel: style.errorCorrectionLevel });
  const canvas = services.createCanvas(style.outputSize);
  const context = canvas.getContext('2d');
  if (!context) throw new Error(canvasUnavailableMessage);
  drawQrModules(context, code.modules, style);
  await drawQrLogo(context, style, services.loadLogo);
  return canvas.toDataURL('image/png');
}

/** The provider whose payments get the logo code. */
export const kaspiProviderKey = 'kaspi_pay';

/**
 * `payload` as a QR image address (a PNG data address): the logo code for
 * "kaspi_pay", otherwise the plain code, 280 px wide with a quiet zone of 2
 * modules at level "M", which never needs the logo.
 */
export async function renderPaymentQr(
  payload: string,
  providerKey?: string | null,
  services: Partial<PaymentQrServices> = {},
): Promise<string> {
  const { loadEncoder: load, ...drawing } = { ...defaultServices, ...services };
  const encoder = await load();
  if (providerKey === kaspiProviderKey) {
    return renderKaspiQr(encoder, payload, { logoSrc: kaspiLogoPath }, drawing);
  }
  return encoder.toDataURL(payload, {
    width: 280,
    margin: 2,
    errorCorrectionLevel: 'M',
    type: 'image/png',
  });
}
