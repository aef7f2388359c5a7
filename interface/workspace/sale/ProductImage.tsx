import { useEffect, useState } from 'react';
import { cn } from '../../kit';
import { useApiBase, useImageLoader } from '../environment';
import { productImageSrc } from './productImages';

/**
 * The display address of a picture: "" until the window's image loader has
 * answered for `url`, then its answer; an answer for an earlier url is
 * dropped and the previous picture stays while a new one loads. Without a
 * loader the url itself; an empty url gives "".
 */
export function useLoadedImage(url: string): string {
  const loader = useImageLoader();
  const [shown, setShown] = useState('');
  useEffect(() => {
    if (!loader || url === '') return;
    let current = true;
    loader(url).then(
      (answer) => {
        if (current) setShown(answer);
      },
      () => {
        if (current) setShown(url);
      },
    );
    return () => {
      current = false;
    };
  }, [loader, url]);
  if (url === '') return '';
  return loader ? shown : url;
}

export interface ProductImageProps {
  imageUrl: string | null | undefined;
  sku: string;
  title: string;
  /** The size and corners of the picture or its placeholder. */
  className?: string;
}

/** A product's picture at the caller's size, or a placeholder with its sku. */
export function ProductImage({ imageUrl, sku, title, className }: ProductImageProps) {
  const source = useLoadedImage(productImageSrc(imageUrl, useApiBase()));
  if (source !== '') {
    return (
      <img
        src={source}
        alt={title}
        loading="lazy"
        decoding="async"
        className={cn('bg-background-1 shrink-0 object-cover', className)}
      />
    );
  }
  return (
    <div
      aria-hidden="true"
      className={cn(
        'bg-background-1 text-muted-foreground flex shrink-0 items-center justify-center overflow-hidden p-1 text-center text-[10px] leading-tight break-all',
        className,
      )}
    >
      {sku}
    </div>
  );
}
