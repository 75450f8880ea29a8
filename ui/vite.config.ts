import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    // Every file stays a file: a font or image turned into a data: address would fall
    // outside the page's content-security policy.
    assetsInlineLimit: 0,
    reportCompressedSize: true,
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries' comments that Rollup cannot place are dropped; nothing of ours.
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('/node_modules/')) return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
