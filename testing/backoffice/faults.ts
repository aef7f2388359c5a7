import { randomBytes } from 'node:crypto';
import { splitPath } from './router';
import type { Fault, FaultSpec, HeldRequest } from './control';

/**
 * Fault switches: each matches calls by method and path and, while it has hits left, changes
 * what happens to them. The first matching switch, in the order they were set, applies.
 */
export class FaultBoard {
  private faults: Fault[] = [];
  private held: { request: HeldRequest; release: () => void }[] = [];

  add(spec: FaultSpec): Fault {
    validate(spec);
    const fault: Fault = { ...spec, id: `flt_${randomBytes(4).toString('hex')}`, hits: 0 };
    this.faults.push(fault);
    return fault;
  }

  list(): Fault[] {
    return this.faults.map((fault) => ({ ...fault }));
  }

  remove(id: string): boolean {
    const before = this.faults.length;
    this.faults = this.faults.filter((fault) => fault.id !== id);
    return this.faults.length < before;
  }

  clear(): void {
    this.faults = [];
  }

  /** The switch for this call, counting the hit; none when nothing matches. */
  take(method: string, path: string): Fault | null {
    const fault = this.faults.find(
      (candidate) =>
        (candidate.times === undefined || candidate.hits < candidate.times) &&
        (candidate.method === undefined || candidate.method.toUpperCase() === method) &&
        (candidate.route === undefined || routeMatches(candidate.route, path)),
    );
    if (!fault) return null;
    fault.hits += 1;
    return { ...fault };
  }

  /** Waits until the call is released (or the server closes). */
  hold(fault: Fault, method: string, path: string): Promise<void> {
    return new Promise((resolve) => {
      const request: HeldRequest = {
        id: `hld_${randomBytes(4).toString('hex')}`,
        faultId: fault.id,
        method,
        path,
      };
      this.held.push({ request, release: resolve });
    });
  }

  heldRequests(): HeldRequest[] {
    return this.held.map(({ request }) => ({ ...request }));
  }

  /** Lets held calls go on: those of one switch, or all. */
  release(faultId?: string): number {
    const going = this.held.filter(
      ({ request }) => faultId === undefined || request.faultId === faultId,
    );
    this.held = this.held.filter((entry) => !going.includes(entry));
    for (const { release } of going) release();
    return going.length;
  }
}

const modes = new Set(['offline', 'drop-after-commit', 'delay', 'hold', 'refuse', 'page']);

function validate(spec: FaultSpec): void {
  if (!modes.has(spec.mode)) throw new Error(`unknown fault mode "${String(spec.mode)}"`);
  if (spec.times !== undefined && (!Number.isInteger(spec.times) || spec.times < 1)) {
    throw new Error('"times" must be a whole number above 0');
  }
  if (spec.route !== undefined && !spec.route.startsWith('/')) {
    throw new Error('"route" must be a path beginning with "/"');
  }
  if (spec.mode === 'delay' && !(typeof spec.delayMs === 'number' && spec.delayMs >= 0)) {
    throw new Error('a delay needs "delayMs"');
  }
  if (spec.mode === 'refuse' && !(Number.isInteger(spec.status) && spec.status! >= 400)) {
    throw new Error('a refusal needs a "status" of 400 or more');
  }
  if (spec.mode === 'page' && spec.status !== undefined && !Number.isInteger(spec.status)) {
    throw new Error('a page\'s "status" is a whole number');
  }
  if (
    spec.afterCommit !== undefined &&
    ((spec.mode !== 'refuse' && spec.mode !== 'page') || spec.afterCommit !== true)
  ) {
    throw new Error('"afterCommit" is true or absent, and only for a refusal or a page');
  }
  if (
    spec.evenIfCallerGone !== undefined &&
    ((spec.mode !== 'hold' && spec.mode !== 'delay') || spec.evenIfCallerGone !== true)
  ) {
    throw new Error('"evenIfCallerGone" is true or absent, and only for a hold or a delay');
  }
}

/**
 * A route pattern is a path under /api/v1 whose segments are literals, "*" or "{name}" (any
 * one segment) or a final "**" (any rest, also none).
 */
export function routeMatches(pattern: string, path: string): boolean {
  const want = splitPath(pattern);
  const have = splitPath(path);
  for (let index = 0; index < want.length; index += 1) {
    const part = want[index];
    if (part === '**') return true;
    if (index >= have.length) return false;
    if (part === '*' || (part.startsWith('{') && part.endsWith('}'))) continue;
    if (part !== have[index]) return false;
  }
  return want.length === have.length;
}
