import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const repoRoot = fileURLToPath(new URL('.', import.meta.url));

// The widget library's modules (the whole library and each widget's own)
// register their globals (window.HSStaticMethods, the per-widget classes) when
// evaluated and export nothing the page uses, so tree-shaking must never treat
// their imports as removable.
function keepSideEffects(specifier: string): Plugin {
  return {
    name: 'keep-side-effects',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (source !== specifier && !source.startsWith(`${specifier}/`)) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved && { ...resolved, moduleSideEffects: true };
    },
  };
}

export default defineConfig({
  root: fileURLToPath(new URL('assets', import.meta.url)),
  base: '/',
  // Files served under their own names, copied as they are (the provider artwork).
  publicDir: fileURLToPath(new URL('assets/public', import.meta.url)),
  plugins: [keepSideEffects('preline'), react(), tailwindcss()],
  // The pages name their modules "../interface/…"; a browser asking the
  // development server for them reaches "/interface/…", above the root.
  resolve: { alias: [{ find: /^\/interface\//, replacement: `${repoRoot}interface/` }] },
  build: {
    outDir: `${repoRoot}build/web`,
    emptyOutDir: true,
    // The page runs under a CSP without data: sources for images or scripts,
    // so every asset stays a file of its own.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The page is read from the program's own files, not over a network, and
    // the widget library alone is about 400 kB.
    chunkSizeWarningLimit: 1024,
  },
});
