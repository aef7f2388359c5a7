import { describe, expect, it } from 'vitest';
import { absoluteImageUrl, productImageSrc, sizedImageUrl } from './productImages';

const assets = 'https://shop.example/api/v1/public/store-assets';

describe('picture addresses', () => {
  it.each([
    [
      'a store asset in another size',
      `${assets}/a/tea-w1200.webp?v=2`,
      `${assets}/a/tea-w300.jpg?v=2`,
    ],
    ['a png keeps png', '/api/v1/files/cup-W600.PNG', '/api/v1/files/cup-w300.png'],
    [
      'jpeg becomes jpg, no size suffix',
      '/api/v1/files/cup.jpeg#x',
      '/api/v1/files/cup-w300.jpg#x',
    ],
    ['only one suffix goes', '/api/files/a-w50-w100.jpg', '/api/files/a-w50-w300.jpg'],
    ['an unknown size stays', '/api/files/a-w301.jpg', '/api/files/a-w301-w300.jpg'],
    ['a path outside the api', '/files/cup-w1200.jpg', '/files/cup-w1200.jpg'],
    [
      'a full address of another kind',
      'https://cdn.example/cup-w1200.jpg',
      'https://cdn.example/cup-w1200.jpg',
    ],
    ['no picture extension', '/api/v1/files/cup.gif', '/api/v1/files/cup.gif'],
    ['the extension only in the query', '/api/v1/files/cup?f=a.jpg', '/api/v1/files/cup?f=a.jpg'],
  ])('sizedImageUrl: %s', (_, url, sized) => {
    expect(sizedImageUrl(url, 'w300')).toBe(sized);
  });

  it.each([
    ['/api/v1/x.jpg', 'https://b.example/api/v1', 'https://b.example/api/v1/x.jpg'],
    ['/api/v1/x.jpg', 'https://b.example/api/v1/', 'https://b.example/api/v1//api/v1/x.jpg'],
    ['data:image/png;base64,AA', 'https://b.example/api/v1', 'data:image/png;base64,AA'],
    ['files/x.jpg', 'https://b.example/api/v1', 'files/x.jpg'],
  ])('absoluteImageUrl (%s, %s)', (url, base, absolute) => {
    expect(absoluteImageUrl(url, base)).toBe(absolute);
  });

  it('productImageSrc sizes, trims and makes absolute; none gives ""', () => {
    expect(productImageSrc('  /api/v1/f/a-w900.webp ', 'https://b.example/api/v1')).toBe(
      'https://b.example/api/v1/f/a-w300.jpg',
    );
    expect(productImageSrc('/api/v1/f/a.png')).toBe('/api/v1/f/a-w300.png');
    expect(productImageSrc(null)).toBe('');
    expect(productImageSrc('   ')).toBe('');
  });
});
