/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// Every output file below assets/ is named after its source, an eight-character
// content hash and the source's extension; the native asset packer embeds the
// whole output folder as it is.
const HASHED_NAME = 'assets/[name]-[hash:8]'

export default defineConfig({
  plugins: [react()],
  base: '/',
  envPrefix: 'QS_',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The page's security policy allows only its own origin, so nothing may be
    // inlined as a data: address.
    assetsInlineLimit: 0,
    // The polyfill would be an inline script, which the policy forbids.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: `${HASHED_NAME}.js`,
        chunkFileNames: `${HASHED_NAME}.js`,
        assetFileNames: `${HASHED_NAME}[extname]`,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./tests/setup.ts'],
    include: ['tests/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
})
