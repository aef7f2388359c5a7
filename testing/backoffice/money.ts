/** Money helpers: amounts are numbers in tenge, kept to the tiyn (two decimals). */

export const moneyTolerance = 0.01;

export function toTiyn(amount: number): number {
  return Math.round(amount * 100);
}

export function roundMoney(amount: number): number {
  return toTiyn(amount) / 100;
}

/** Whole tenge, a half going up towards positive infinity (2.5 → 3, −2.5 → −2). */
export function roundWhole(amount: number): number {
  return Math.floor(amount + 0.5);
}

export function sameMoney(a: number, b: number): boolean {
  return Math.abs(a - b) <= moneyTolerance + 1e-9;
}

/** Splits `amount` over `weights` in proportion, to the tiyn; the parts add up exactly. */
export function splitProportionally(amount: number, weights: number[]): number[] {
  const totalWeight = weights.reduce((sum, weight) => sum + weight, 0);
  const whole = toTiyn(amount);
  if (totalWeight <= 0 || weights.length === 0) return weights.map(() => 0);
  const parts = weights.map((weight) => Math.floor((whole * weight) / totalWeight));
  let rest = whole - parts.reduce((sum, part) => sum + part, 0);
  for (let index = parts.length - 1; rest > 0; index = (index - 1 + parts.length) % parts.length) {
    if (weights[index] > 0) {
      parts[index] += 1;
      rest -= 1;
    }
  }
  return parts.map((part) => part / 100);
}
