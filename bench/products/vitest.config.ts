import { fileURLToPath } from 'node:url';
import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vitest/config';

// Runs the products benchmark over sql.js in Node; it imports the client's TypeScript.
export default defineConfig({
  // The products engine reaches the shell's services, whose index also exports components.
  plugins: [vue()],
  cacheDir: fileURLToPath(new URL('../../node_modules/.vite/bench-products', import.meta.url)),
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['products-node.ts'],
    environment: 'happy-dom',
    testTimeout: 1_800_000,
  },
});
