/**
 * Product picture addresses: the back office's store pictures are asked for
 * in a fixed size variant, and paths on the back office are made absolute.
 */

const storeAssetPath = '/api/v1/public/store-assets/';
const pictureExtension = /\.(jpg|jpeg|png|webp)$/i;
const sizeSuffix = /-w(1920|1200|900|600|300|100|50)$/i;
const apiBaseEnding = '/api/v1';

/** The part of an address before its first "?" or "#", and the rest. */
function splitAddress(url: string): [path: string, rest: string] {
  const cut = url.search(/[?#]/);
  return cut < 0 ? [url, ''] : [url.slice(0, cut), url.slice(cut)];
}

/** A picture the back office keeps in several sizes. */
export function isStoreAssetImage(url: string): boolean {
  const [path] = splitAddress(url);
  if (!pictureExtension.test(path)) return false;
  return path.startsWith('/api/') || path.includes(storeAssetPath);
}

/** The address of a store picture in the size `variant` ("w300"); any other address unchanged. */
export function sizedImageUrl(url: string, variant: string): string {
  if (!isStoreAssetImage(url)) return url;
  const [path, rest] = splitAddress(url);
  const extension = pictureExtension.exec(path)?.[1].toLowerCase();
  const bare = path.slice(0, path.length - (extension?.length ?? 0) - 1).replace(sizeSuffix, '');
  return `${bare}-${variant}${extension === 'png' ? '.png' : '.jpg'}${rest}`;
}

/** A back-office path made absolute against the api base; full and data addresses unchanged. */
export function absoluteImageUrl(url: string, apiBase: string): string {
  if (/^(https?:\/\/|data:)/.test(url)) return url;
  if (!url.startsWith('/api/')) return url;
  const origin = apiBase.endsWith(apiBaseEnding)
    ? apiBase.slice(0, apiBase.length - apiBaseEnding.length)
    : apiBase;
  return origin + url;
}

/** The address to load for a product's `imageUrl`: the "w300" size, absolute; "" for none. */
export function productImageSrc(url: string | null | undefined, apiBase = apiBaseEnding): string {
  const trimmed = (url ?? '').trim();
  if (trimmed === '') return '';
  return absoluteImageUrl(sizedImageUrl(trimmed, 'w300'), apiBase);
}
