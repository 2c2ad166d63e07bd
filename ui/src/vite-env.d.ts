/// <reference types="vite/client" />

// Set for every build and test run by vite.config.ts (see src/settings.ts).
interface ImportMetaEnv {
  readonly QS_RELEASE_STORE_BASE_URL: string
  readonly QS_MAKER_WEB_HOST: string
  readonly QS_RELEASE_FILES_PATH: string
  readonly QS_WIN_INSTALLER_FILE: string
  readonly QS_MAC_INSTALLER_FILE: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}
