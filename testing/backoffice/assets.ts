import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import { ok, type Handler } from './context';
import { refuse } from './errors';
import type { Router } from './router';

/**
 * Product pictures of the store assets, in any of the size variants the till asks for
 * ("name-w300.png"). Every picture is a plain square PNG in a colour of its own; a request
 * for a JPEG or WebP variant gets the same PNG, which image decoders recognise by content.
 */
export function addAssetRoutes(router: Router<Handler>): void {
  router.add('GET', '/public/store-assets/{tenantId}/{file}', storeAsset);
}

const sizes = new Set([50, 100, 300, 600, 900, 1200, 1920]);
const cache = new Map<string, Buffer>();

const storeAsset: Handler = (request) => {
  const match = /^(.+?)(?:-w(\d+))?\.(png|jpe?g|webp)$/i.exec(request.params.file);
  const { tenantId } = request.params;
  const known =
    match !== null &&
    [...request.state.products.values()].some(
      (product) => product.tenantId === tenantId && product.image === match[1],
    );
  if (!match || !known) refuse(404, 'Файл не найден');
  const size = match[2] === undefined ? 300 : Number(match[2]);
  if (!sizes.has(size)) refuse(404, 'Такого размера нет');
  const key = `${tenantId}/${match[1]}/${size}`;
  let data = cache.get(key);
  if (!data) {
    data = solidPng(size, colourOf(key));
    cache.set(key, data);
  }
  return { ...ok(null), binary: { type: 'image/png', data } };
};

function colourOf(name: string): [number, number, number] {
  const digest = createHash('sha256').update(name).digest();
  // Light pastel shades, so the tiles stay readable.
  return [160 + (digest[0] % 80), 160 + (digest[1] % 80), 160 + (digest[2] % 80)];
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(data: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of data) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

/** A square truecolour PNG of one colour. */
export function solidPng(size: number, [r, g, b]: [number, number, number]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const row = Buffer.alloc(1 + size * 3);
  for (let x = 0; x < size; x += 1) row.set([r, g, b], 1 + x * 3);
  const pixels = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
