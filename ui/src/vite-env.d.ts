/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly QS_RELEASE_STORE_BASE_URL?: string
  readonly QS_MAKER_WEB_HOST?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}
