import { avatarColor, avatarInitial } from './avatar';
import { cn } from './cn';

export type AvatarSize = 'xs' | 'sm' | 'md';

const sizes: Record<AvatarSize, string> = {
  xs: 'size-5 text-[10px]',
  sm: 'size-6 text-[11px]',
  md: 'size-8 text-xs',
};

export interface AvatarProps {
  name: string;
  src?: string;
  size?: AvatarSize;
  className?: string;
}

/** A round picture of a person, or their initial on a colour taken from the name. */
export function Avatar({ name, src, size = 'sm', className }: AvatarProps) {
  const shape = 'inline-flex shrink-0 items-center justify-center rounded-full font-semibold';
  if (src) {
    return (
      <img
        src={src}
        alt={name}
        title={name}
        className={cn(shape, 'object-cover', sizes[size], className)}
      />
    );
  }
  return (
    <span
      role="img"
      aria-label={name}
      className={cn(shape, 'text-white', avatarColor(name), sizes[size], className)}
    >
      {avatarInitial(name)}
    </span>
  );
}
