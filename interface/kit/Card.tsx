import type { HTMLAttributes } from 'react';
import { cn } from './cn';

type BlockProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, ...rest }: BlockProps) {
  return (
    <div
      className={cn('flex flex-col rounded-xl border border-card-line bg-card', className)}
      {...rest}
    />
  );
}

export function CardHeader({ className, ...rest }: BlockProps) {
  return (
    <div
      className={cn(
        'flex items-center justify-between gap-x-3 border-b border-card-header py-3 ps-4 pe-3',
        className,
      )}
      {...rest}
    />
  );
}

export function CardTitle({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  return <h2 className={cn('text-sm font-medium text-foreground', className)} {...rest} />;
}

export function CardBody({ className, ...rest }: BlockProps) {
  return <div className={cn('flex flex-col gap-3 p-3', className)} {...rest} />;
}
