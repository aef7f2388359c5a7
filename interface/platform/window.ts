// Loaded on demand only (dynamic import), so it ships as a chunk of its own.

export function currentWindowLabel(): string {
  return window.__shell__!.label;
}
