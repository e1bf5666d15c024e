import { fileURLToPath } from 'node:url';
import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vitest/config';

// Runs the overview benchmark in Node against the real host in serve mode.
export default defineConfig({
  plugins: [vue()],
  cacheDir: fileURLToPath(new URL('../../node_modules/.vite/bench-overview', import.meta.url)),
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['overview-host.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
  },
});
