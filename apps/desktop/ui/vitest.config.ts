import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';

// The page's logic runs under jsdom against a stand-in of the shell's bridge (src/test/); the
// session model's own tests (packages/core) run in the same run.
export default defineConfig({
  plugins: [react()],
  resolve: { alias: { '@zeduv/core': resolve(import.meta.dirname, '../../../packages/core/src/index.ts') } },
  server: { fs: { allow: ['../../..'] } },
  test: {
    environment: 'jsdom',
    dir: '../../..',
    include: ['apps/desktop/ui/src/**/*.test.{ts,tsx}', 'packages/core/src/**/*.test.ts'],
    exclude: ['**/node_modules/**'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
