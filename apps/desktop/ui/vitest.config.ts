import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page's logic runs under jsdom against a stand-in of the shell's bridge (src/test/).
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
