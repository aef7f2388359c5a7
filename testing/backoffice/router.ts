/**
 * A small route table: patterns are paths whose segments are literals, `{name}` (one
 * segment, percent-decoded into `params.name`) or a final `{name...}` (the rest).
 */

export type Params = Record<string, string>;

interface Route<H> {
  method: string;
  segments: string[];
  handler: H;
}

export type Match<H> =
  | { kind: 'found'; handler: H; params: Params }
  | { kind: 'wrong-method'; allowed: string[] }
  | { kind: 'none' };

export function splitPath(path: string): string[] {
  return path.split('/').filter((segment) => segment !== '');
}

/** Matches raw (still encoded) segments against a pattern; null when they do not fit. */
export function matchSegments(pattern: string[], raw: string[]): Params | null {
  const params: Params = {};
  for (let index = 0; index < pattern.length; index += 1) {
    const part = pattern[index];
    if (part.startsWith('{') && part.endsWith('...}')) {
      if (index !== pattern.length - 1 || raw.length <= index) return null;
      params[part.slice(1, -4)] = raw.slice(index).map(decodeSegment).join('/');
      return params;
    }
    if (index >= raw.length) return null;
    if (part.startsWith('{') && part.endsWith('}')) {
      params[part.slice(1, -1)] = decodeSegment(raw[index]);
    } else if (part !== raw[index]) {
      return null;
    }
  }
  return pattern.length === raw.length ? params : null;
}

export class MalformedPath extends Error {}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new MalformedPath(`malformed percent-encoding in "${segment}"`);
  }
}

export class Router<H> {
  private readonly routes: Route<H>[] = [];

  add(method: string, pattern: string, handler: H): this {
    this.routes.push({ method, segments: splitPath(pattern), handler });
    return this;
  }

  match(method: string, path: string): Match<H> {
    const raw = splitPath(path);
    const allowed: string[] = [];
    for (const route of this.routes) {
      const params = matchSegments(route.segments, raw);
      if (params === null) continue;
      if (route.method === method) return { kind: 'found', handler: route.handler, params };
      allowed.push(route.method);
    }
    return allowed.length > 0 ? { kind: 'wrong-method', allowed } : { kind: 'none' };
  }
}
