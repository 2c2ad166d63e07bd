// Build settings arrive as QS_* environment variables at build time.
const DEFAULT_RELEASE_STORE_BASE_URL = 'https://quarro-files.storage.example'
const DEFAULT_MAKER_WEB_HOST = 'www.quarro.example'

function setting(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim()
  return trimmed ? trimmed : fallback
}

export const RELEASE_STORE_BASE_URL = setting(
  import.meta.env.QS_RELEASE_STORE_BASE_URL,
  DEFAULT_RELEASE_STORE_BASE_URL,
).replace(/\/+$/, '')

export const MAKER_WEB_HOST = setting(import.meta.env.QS_MAKER_WEB_HOST, DEFAULT_MAKER_WEB_HOST)

const MAKER_ORIGIN = `https://${MAKER_WEB_HOST}`

export const OFFLINE_INSTALLER_URLS = {
  macos: `${RELEASE_STORE_BASE_URL}/Version+Files/QS_LatestVersion_OSX.pkg`,
  windows: `${RELEASE_STORE_BASE_URL}/Version+Files/QS_LatestVersion_WIN.exe`,
} as const

export const SUPPORT_URL = `${MAKER_ORIGIN}/contact/technical-support/`

export const GUIDE_URL =
  `${MAKER_ORIGIN}/guide/premiere-plugin-getting-started` +
  '?utm_source=rudu_installer&utm_medium=premiere_getting_started'

export const ACCOUNT_DOWNLOADS_URL = `${MAKER_ORIGIN}/profile/downloads/`

export const WINDOWS_DEFAULT_LOCATION = 'C:\\ProgramData\\Quarro\\Quarro Studio'
export const MAC_DEFAULT_LOCATION = '/Library/Application Support/Quarro/Quarro Studio'
