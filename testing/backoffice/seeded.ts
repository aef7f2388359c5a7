// Seeded choices for the fault runs. A run draws each choice from a generator
// of its own place (the sale, the send of that sale), never from one stream
// shared by everything: a send that a timer started a moment earlier or later
// then changes no choice made anywhere else, and the same seed makes the same
// choices in the same order.

/** A small seeded generator (mulberry32): the same start gives the same numbers. */
export function seededRandom(start: number): () => number {
  let value = start >>> 0;
  return () => {
    value = (value + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(value ^ (value >>> 15), 1 | value);
    mixed = (mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed)) ^ mixed;
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4_294_967_296;
  };
}

/** The generator of one place of a seeded run: `place` names it, as numbers (sale 12, send 3). */
export function choicesAt(seed: number, ...place: number[]): () => number {
  // FNV-1a over the seed and the place's numbers, 32 bits at a time.
  let hash = 0x811c9dc5;
  for (const part of [seed, ...place]) {
    for (const word of [part >>> 0, Math.floor(part / 4_294_967_296) >>> 0]) {
      hash = Math.imul(hash ^ word, 0x01000193) >>> 0;
    }
  }
  return seededRandom(hash);
}

/** The seed a run was given in `variable`, else `fallback`, else one from the clock. */
export function seedFrom(variable: string, fallback?: number): number {
  const given = process.env[variable];
  if (given !== undefined && given.trim() !== '') {
    const seed = Number(given);
    if (!Number.isSafeInteger(seed) || seed < 0)
      throw new Error(`${variable} is not a seed: ${given}`);
    return seed;
  }
  return fallback ?? Date.now() % 1_000_000_000;
}
