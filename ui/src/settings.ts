// Build settings arrive as QS_* environment variables at build time, from the
// build's settings (config/settings.cmake); ui/vite.config.ts makes sure every
// one is set.
export const RELEASE_STORE_BASE_URL = import.meta.env.QS_RELEASE_STORE_BASE_URL
const RELEASE_FILES_URL = `${RELEASE_STORE_BASE_URL}/${import.meta.env.QS_RELEASE_FILES_PATH}`

export const MAKER_WEB_HOST = import.meta.env.QS_MAKER_WEB_HOST

const MAKER_ORIGIN = `https://${MAKER_WEB_HOST}`

export const OFFLINE_INSTALLER_URLS = {
  macos: `${RELEASE_FILES_URL}/${import.meta.env.QS_MAC_INSTALLER_FILE}`,
  windows: `${RELEASE_FILES_URL}/${import.meta.env.QS_WIN_INSTALLER_FILE}`,
} as const

export const SUPPORT_URL = `${MAKER_ORIGIN}/contact/technical-support/`

export const GUIDE_URL =
  `${MAKER_ORIGIN}/guide/premiere-plugin-getting-started` +
  '?utm_source=rudu_installer&utm_medium=premiere_getting_started'

export const ACCOUNT_DOWNLOADS_URL = `${MAKER_ORIGIN}/profile/downloads/`

export const WINDOWS_DEFAULT_LOCATION = 'C:\\ProgramData\\Quarro\\Quarro Studio'
export const MAC_DEFAULT_LOCATION = '/Library/Application Support/Quarro/Quarro Studio'
