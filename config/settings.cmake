# Every build setting of the installer, in one place. The C++ side reads them through the
# generated header qs_settings.hpp, the page through Vite's environment (the QS_PAGE_SETTINGS
# below, handed over by config/CMakeLists.txt; ui/vite.config.ts reads the defaults of this file
# when the page is built or tested on its own), and the scripts (the demo, the release store's
# stand-in, the end-to-end roads) through qs_settings.json beside the header (settings_json.cmake).
set(QS_RELEASE_STORE_BASE_URL "https://quarro-files.storage.example" CACHE STRING "Release file store origin (scheme and host, no trailing slash)")
set(QS_APP_IDENTIFIER "example.quarro.qs-rudu-installer" CACHE STRING "Application identifier, 32 characters; names the download folder")
set(QS_SENTRY_DSN "https://0123456789abcdef0123456789abcdef@ingest.crash.example/1" CACHE STRING "Crash-report DSN (never printed)")
set(QS_MAKER_WEB_HOST "www.quarro.example" CACHE STRING "Maker's web host")
set(QS_MAKER_STAGING_HOST "staging.quarro.example" CACHE STRING "Maker's staging web host")
set(QS_CDN_DOMAIN "cdn.example" CACHE STRING "Content-delivery network domain (wildcard origin)")
set(QS_STORAGE_DOMAIN "storage.example" CACHE STRING "Cloud-storage domain (wildcard origin)")
set(QS_CCX_DOWNLOAD_WAIT_SECONDS "300" CACHE STRING "Longest wait of \"install_ccx\" for the extension download, in seconds")

# The address of the page's development server: `npm run dev` in ui/ serves the page there while
# it is being developed. The released program serves the page from its embedded assets only and
# never uses it.
set(QS_DEV_SERVER_URL "http://localhost:1420" CACHE STRING "The page's development server (scheme, host and port)")

# The release file store's layout: one folder and the names of the files in it.
set(QS_RELEASE_FILES_PATH "Version+Files")
set(QS_VERSION_FILE "QS_Version_Number.txt")
set(QS_WIN_INSTALLER_FILE "QS_LatestVersion_WIN.exe")
set(QS_WIN_INSTALLER_MD5_FILE "QS_EXE_MD5.txt")
set(QS_MAC_INSTALLER_FILE "QS_LatestVersion_OSX.pkg")
set(QS_CCX_FILE "FRS_LatestVersion_CCX.ccx")
set(QS_CCX_MD5_FILE "FRS_CCX_MD5.txt")

# This machine's stand-in for the Windows drives, below the local data folder ($XDG_DATA_HOME):
# drive X: is its folder x.
set(QS_DRIVES_FOLDER "quarro-installer/drives")

# Packaging: the bundle's icons, relative to config/ (made by config/icons/make-icons.sh from the
# artwork that the window icon is drawn from too). Nothing reads them at run time.
set(QS_BUNDLE_ICONS
  icons/32x32.png icons/128x128.png icons/128x128@2x.png icons/icon.icns icons/icon.ico)

# The program's version, from project() in the top-level CMakeLists.txt.
set(QS_VERSION "${PROJECT_VERSION}")

# What the page reads from its environment.
set(QS_PAGE_SETTINGS
  QS_RELEASE_STORE_BASE_URL QS_MAKER_WEB_HOST
  QS_RELEASE_FILES_PATH QS_WIN_INSTALLER_FILE QS_MAC_INSTALLER_FILE)

# What the scripts read from qs_settings.json (settings_json.cmake): texts, and lists of texts. The
# crash-report DSN is not among them: no script needs it, and it is never printed.
set(QS_SCRIPT_SETTINGS
  QS_VERSION QS_APP_IDENTIFIER QS_RELEASE_STORE_BASE_URL QS_RELEASE_STORE_HOST
  QS_MAKER_WEB_HOST QS_MAKER_STAGING_HOST QS_CDN_DOMAIN QS_STORAGE_DOMAIN QS_DEV_SERVER_URL
  QS_RELEASE_FILES_PATH QS_VERSION_FILE QS_WIN_INSTALLER_FILE QS_WIN_INSTALLER_MD5_FILE
  QS_MAC_INSTALLER_FILE QS_CCX_FILE QS_CCX_MD5_FILE QS_DRIVES_FOLDER)
set(QS_SCRIPT_LIST_SETTINGS QS_BUNDLE_ICONS)

# A trailing slash of the store's address is dropped once, here, for both sides.
string(REGEX REPLACE "/+$" "" QS_RELEASE_STORE_BASE_URL "${QS_RELEASE_STORE_BASE_URL}")

# The release file store's host, for the page's policy, comes from its address.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://([^/:]+).*$" "\\1" QS_RELEASE_STORE_HOST "${QS_RELEASE_STORE_BASE_URL}")

if(NOT QS_CCX_DOWNLOAD_WAIT_SECONDS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "QS_CCX_DOWNLOAD_WAIT_SECONDS must be a positive number of seconds, got '${QS_CCX_DOWNLOAD_WAIT_SECONDS}'")
endif()

string(LENGTH "${QS_APP_IDENTIFIER}" _qs_id_len)
if(NOT _qs_id_len EQUAL 32)
  message(FATAL_ERROR "QS_APP_IDENTIFIER must be 32 characters, got ${_qs_id_len}")
endif()

foreach(icon IN LISTS QS_BUNDLE_ICONS)
  if(NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/${icon}")
    message(FATAL_ERROR "the bundle icon config/${icon} is missing (config/icons/make-icons.sh makes it)")
  endif()
endforeach()
