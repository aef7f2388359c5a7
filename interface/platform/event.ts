// Loaded on demand only (dynamic import), so it ships as a chunk of its own.

export function listen(event: string, handler: (payload: unknown) => void): () => void {
  return window.__shell__!.listen(event, handler);
}
