import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { coldStartMs } from './testing/starts';

// Every project states its limits. A program a check starts waits up to
// `coldStartMs` for it and then fails with what it printed; the limit of a
// hook or check that starts one lies beyond that, so the check's own message,
// not a bare "timed out", says which program was slow.

export default defineConfig({
  plugins: [react()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'jsdom',
          include: ['interface/**/*.test.{ts,tsx}'],
          setupFiles: ['interface/unitTests.setup.ts'],
          // Run beside the desktop suites, a check that takes 1 s alone may take several.
          testTimeout: 20_000,
          // Its hooks start the stand-in inside the test process: no program of its own.
          hookTimeout: 20_000,
        },
      },
      {
        test: {
          name: 'browser',
          environment: 'node',
          include: ['tests/browser/**/*.test.ts'],
          // Beside the desktop suites a check of 1 s alone (the QR images drawn
          // and read back) has taken over 30 s; Playwright's own waits end
          // after 30 s and say what they waited for.
          testTimeout: 120_000,
          // Chromium's start, and the page bundles some files build first.
          hookTimeout: coldStartMs + 60_000,
        },
      },
      {
        test: {
          name: 'desktop',
          environment: 'node',
          include: ['tests/desktop/**/*.test.ts'],
          // The program's start, then the check's own steps.
          testTimeout: coldStartMs + 60_000,
          hookTimeout: coldStartMs + 30_000,
          fileParallelism: false,
          // A check that fails is run once more in a fresh program: the engine's
          // automation session, which these checks drive the real windows
          // through, has been seen to drop once in many hundred starts. The
          // first failure still prints what the program and the driver said.
          retry: 1,
        },
      },
      {
        test: {
          name: 'backoffice',
          environment: 'node',
          include: ['testing/backoffice/**/*.test.ts'],
          // As for the unit suite: beside the desktop suites a call of a few
          // milliseconds alone may take seconds.
          testTimeout: 20_000,
          // A hook may start the stand-in as a process of its own.
          hookTimeout: coldStartMs + 30_000,
        },
      },
    ],
  },
});
