import { X, type LucideProps } from 'lucide-react';

/** Two crossing strokes, 16 px unless told otherwise. */
export function CloseIcon({ size = 16, ...rest }: LucideProps) {
  return <X aria-hidden size={size} {...rest} />;
}
