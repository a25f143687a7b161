import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const bootScriptMarker = '<!-- boot-preferences -->';
const bootScriptFile = fileURLToPath(new URL('./src/boot/boot-preferences.js', import.meta.url));

// Puts the boot-preferences script into the page head as an inline classic script, unchanged,
// so it runs before the style sheet and the main module are even requested.
function inlineBootScript(): Plugin {
  return {
    name: 'vesk-tarn-inline-boot-script',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        if (!html.includes(bootScriptMarker)) {
          throw new Error(`index.html lacks the ${bootScriptMarker} marker`);
        }
        const script = readFileSync(bootScriptFile, 'utf8').trimEnd();
        return html.replace(bootScriptMarker, () => `<script>\n${script}\n</script>`);
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [inlineBootScript(), react()],
  // Workers are module workers; their chunks split like the page's.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    // A guard against hangs, not a speed limit: the first import of the whole app can take
    // seconds on a loaded machine.
    testTimeout: 30_000,
  },
});
