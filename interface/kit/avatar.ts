/** The avatar fills, in the order the name hash picks them; each carries white text. */
export const avatarPalette = [
  'bg-sky-600',
  'bg-violet-600',
  'bg-emerald-600',
  'bg-amber-600',
  'bg-rose-600',
  'bg-indigo-600',
  'bg-teal-600',
  'bg-fuchsia-600',
] as const;

/** The fill for a name: h = h × 31 + code unit over the untrimmed name, modulo 2³², then h mod 8. */
export function avatarColor(name: string): (typeof avatarPalette)[number] {
  let hash = 0;
  for (let i = 0; i < name.length; i++) {
    hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
  }
  return avatarPalette[hash % avatarPalette.length];
}

/** The first code unit of the trimmed name, upper-cased; "?" for a blank name. */
export function avatarInitial(name: string): string {
  const trimmed = name.trim();
  return trimmed === '' ? '?' : trimmed.charAt(0).toUpperCase();
}
