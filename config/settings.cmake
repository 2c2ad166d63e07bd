# Every build setting of the installer, in one place. The C++ side reads them through the
# generated header qs_settings.hpp, the page through Vite's environment (the QS_PAGE_SETTINGS
# below, handed over by config/CMakeLists.txt; ui/vite.config.ts reads the defaults of this file
# when the page is built or tested on its own).
set(QS_RELEASE_STORE_BASE_URL "https://quarro-files.storage.example" CACHE STRING "Release file store origin (scheme and host, no trailing slash)")
set(QS_APP_IDENTIFIER "example.quarro.qs-rudu-installer" CACHE STRING "Application identifier, 32 characters; names the download folder")
set(QS_SENTRY_DSN "https://0123456789abcdef0123456789abcdef@ingest.crash.example/1" CACHE STRING "Crash-report DSN (never printed)")
set(QS_MAKER_WEB_HOST "www.quarro.example" CACHE STRING "Maker's web host")
set(QS_MAKER_STAGING_HOST "staging.quarro.example" CACHE STRING "Maker's staging web host")
set(QS_CDN_DOMAIN "cdn.example" CACHE STRING "Content-delivery network domain (wildcard origin)")
set(QS_STORAGE_DOMAIN "storage.example" CACHE STRING "Cloud-storage domain (wildcard origin)")

# The release file store's layout: one folder and the names of the files in it.
set(QS_RELEASE_FILES_PATH "Version+Files")
set(QS_WIN_INSTALLER_FILE "QS_LatestVersion_WIN.exe")
set(QS_WIN_INSTALLER_MD5_FILE "QS_EXE_MD5.txt")
set(QS_MAC_INSTALLER_FILE "QS_LatestVersion_OSX.pkg")
set(QS_CCX_FILE "FRS_LatestVersion_CCX.ccx")
set(QS_CCX_MD5_FILE "FRS_CCX_MD5.txt")

# The program's version, from project() in the top-level CMakeLists.txt.
set(QS_VERSION "${PROJECT_VERSION}")

# What the page reads from its environment.
set(QS_PAGE_SETTINGS
  QS_RELEASE_STORE_BASE_URL QS_MAKER_WEB_HOST
  QS_RELEASE_FILES_PATH QS_WIN_INSTALLER_FILE QS_MAC_INSTALLER_FILE)

# A trailing slash of the store's address is dropped once, here, for both sides.
string(REGEX REPLACE "/+$" "" QS_RELEASE_STORE_BASE_URL "${QS_RELEASE_STORE_BASE_URL}")

# The release file store's host, for the page's policy, comes from its address.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://([^/:]+).*$" "\\1" QS_RELEASE_STORE_HOST "${QS_RELEASE_STORE_BASE_URL}")

string(LENGTH "${QS_APP_IDENTIFIER}" _qs_id_len)
if(NOT _qs_id_len EQUAL 32)
  message(FATAL_ERROR "QS_APP_IDENTIFIER must be 32 characters, got ${_qs_id_len}")
endif()
