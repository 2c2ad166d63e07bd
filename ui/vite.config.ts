/// <reference types="vitest/config" />
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import { TEST_GUARD_MS } from './tests/hangGuard'

// Every output file below assets/ is named after its source, an eight-character
// content hash and the source's extension; the native asset packer embeds the
// whole output folder as it is.
const HASHED_NAME = 'assets/[name]-[hash:8]'

const UI_DIR = dirname(fileURLToPath(import.meta.url))
const SETTINGS_FILE = join(UI_DIR, '..', 'config', 'settings.cmake')

// The build settings the page reads (import.meta.env.QS_*). A CMake build tree
// hands over its own values in the environment; on its own (tests, a dev server)
// the page takes the defaults written in the build's settings file.
const PAGE_SETTINGS = [
  'QS_RELEASE_STORE_BASE_URL',
  'QS_MAKER_WEB_HOST',
  'QS_RELEASE_FILES_PATH',
  'QS_WIN_INSTALLER_FILE',
  'QS_MAC_INSTALLER_FILE',
] as const

function settingDefaults(): Map<string, string> {
  const defaults = new Map<string, string>()
  for (const [, name, value] of readFileSync(SETTINGS_FILE, 'utf8').matchAll(/^set\((QS_[A-Z0-9_]+) "([^"]*)"/gm)) {
    defaults.set(name, value)
  }
  return defaults
}

function fillSettingsFromDefaults(): void {
  const defaults = settingDefaults()
  for (const name of PAGE_SETTINGS) {
    if (process.env[name]) continue
    const value = defaults.get(name)
    if (value === undefined) throw new Error(`${SETTINGS_FILE} has no default for ${name}`)
    process.env[name] = value
  }
}

// The development server (`npm run dev`) listens at the address of the build
// setting QS_DEV_SERVER_URL; the released program never uses it.
function devServer(): { host: string; port: number; strictPort: true } {
  const address = new URL(process.env.QS_DEV_SERVER_URL || settingDefaults().get('QS_DEV_SERVER_URL') || '')
  return { host: address.hostname, port: Number(address.port), strictPort: true }
}

// A folder outside the source tree for what Vite and Vitest keep between runs:
// the build tree's own when CMake builds, otherwise one per checkout.
function cacheDir(): string {
  const fromBuild = process.env.PAGE_CACHE_DIR
  if (fromBuild) return fromBuild
  const checkout = createHash('sha256').update(UI_DIR).digest('hex').slice(0, 12)
  return join(tmpdir(), `qs-ui-cache-${checkout}`)
}

export default defineConfig(({ command }) => {
  // The page is built only into a build tree's own folder, never into the source tree.
  const outDir = process.env.PAGE_OUT_DIR
  if (command === 'build' && !outDir) {
    throw new Error('PAGE_OUT_DIR is not set: the page is built by CMake into its build tree')
  }
  fillSettingsFromDefaults()
  return {
    plugins: [react()],
    base: '/',
    envPrefix: 'QS_',
    cacheDir: cacheDir(),
    server: command === 'serve' ? devServer() : undefined,
    build: {
      outDir,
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
      // A test waits on what it observes; these limits only stop one that hangs,
      // however loaded the machine is.
      testTimeout: TEST_GUARD_MS,
      hookTimeout: TEST_GUARD_MS,
    },
  }
})
