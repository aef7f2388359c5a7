import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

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
        },
      },
      {
        test: {
          name: 'browser',
          environment: 'node',
          include: ['tests/browser/**/*.test.ts'],
          testTimeout: 30_000,
          hookTimeout: 60_000,
        },
      },
      {
        test: {
          name: 'desktop',
          environment: 'node',
          include: ['tests/desktop/**/*.test.ts'],
          testTimeout: 120_000,
          hookTimeout: 30_000,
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
        },
      },
    ],
  },
});
