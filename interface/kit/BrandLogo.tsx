/** The brand's name and where its artwork would be published; only `name` is shown by the program. */
export const brandRecord = {
  name: 'VORN',
  domain: 'vorn.kz',
  logo: '/brand/vorn/logo.svg',
  logoInverse: '/brand/vorn/logo-inverse.svg',
  symbol: '/brand/vorn/symbol.svg',
  symbolInverse: '/brand/vorn/symbol-inverse.svg',
  symbolMonochrome: '/brand/vorn/symbol-mono.svg',
  favicon: '/brand/vorn/favicon.svg',
  faviconDark: '/brand/vorn/favicon-dark.svg',
  touchIcon: '/brand/vorn/touch-icon.png',
  manifest: '/brand/vorn/site.webmanifest',
} as const;

// Three slanted shards on one base line (y 44), the middle one the tallest,
// drawn in a 48-unit box and placed at the left of the mark.
const shards = [
  '6,44 14,44 18.8,20 10.8,20',
  '16,44 24,44 31.6,6 23.6,6',
  '26,44 34,44 40,14 32,14',
] as const;

/** The brand symbol, as a group inside the logo's drawing. */
export function BrandSymbol({ inverse = false }: { inverse?: boolean }) {
  return (
    <g transform="translate(307.8 70) scale(3.75)" data-brand-tone={inverse ? 'dark' : undefined}>
      {shards.map((points, index) => (
        <polygon key={points} points={points} fill={`var(--brand-shard-${index + 1})`} />
      ))}
    </g>
  );
}

// "vorn" in lower-case geometric letters, x-height from 130 to the base line
// at 235, stems 24 units wide.
const wordmark = [
  'M490 130H516L537.5 203L559 130H585L551 235H524Z',
  'M599.5 182.5A52.5 52.5 0 1 0 704.5 182.5A52.5 52.5 0 1 0 599.5 182.5Z',
  'M623.5 182.5A28.5 28.5 0 1 1 680.5 182.5A28.5 28.5 0 1 1 623.5 182.5Z',
  'M724 235V130H748V150C758 136 774 128 800 129V155C776 154 758 162 748 180V235Z',
  'M818 235V130H842V144C850 134 862 127 876 127C890 127 895 138 895 156V235H871V162C871 154 867 150 860 150C850 150 844 158 842 166V235Z',
].join('');

export interface BrandLogoProps {
  /** White letters, for dark surfaces. */
  inverse?: boolean;
  /** 32 px high instead of 36. */
  compact?: boolean;
  /** Appended to the logo's own classes as given. */
  className?: string;
}

/** The brand mark: the symbol and the word mark. */
export function BrandLogo({ inverse = false, compact = false, className = '' }: BrandLogoProps) {
  const classes = [
    compact ? 'h-8' : 'h-9',
    'w-auto shrink-0',
    inverse ? 'text-white' : 'text-foreground',
    className,
  ]
    .filter((part) => part !== '')
    .join(' ');
  return (
    <svg
      viewBox="330 80 572 170"
      width="572"
      height="170"
      role="img"
      aria-label={`${brandRecord.name} logo`}
      data-testid="vorn-brand-logo"
      className={classes}
      xmlns="http://www.w3.org/2000/svg"
    >
      <BrandSymbol inverse={inverse} />
      <path d={wordmark} fill="currentColor" fillRule="evenodd" />
    </svg>
  );
}
