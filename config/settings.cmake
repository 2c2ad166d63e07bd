# Every build setting of the installer, in one place. The C++ side reads them through the
# generated header qs_settings.hpp, the page through Vite's environment (QS_ prefix).
set(QS_RELEASE_STORE_BASE_URL "https://quarro-files.storage.example" CACHE STRING "Release file store origin (scheme and host, no trailing slash)")
set(QS_APP_IDENTIFIER "example.quarro.qs-rudu-installer" CACHE STRING "Application identifier, 32 characters; names the download folder")
set(QS_SENTRY_DSN "https://0123456789abcdef0123456789abcdef@ingest.crash.example/1" CACHE STRING "Crash-report DSN (never printed)")
set(QS_MAKER_WEB_HOST "www.quarro.example" CACHE STRING "Maker's web host")
set(QS_MAKER_STAGING_HOST "staging.quarro.example" CACHE STRING "Maker's staging web host")
set(QS_CDN_DOMAIN "cdn.example" CACHE STRING "Content-delivery network domain (wildcard origin)")
set(QS_STORAGE_DOMAIN "storage.example" CACHE STRING "Cloud-storage domain (wildcard origin)")
set(QS_DEV_SERVER_URL "http://localhost:1420" CACHE STRING "Development server of the page")

# The release file store's host, for the page's policy, comes from its address.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://([^/:]+).*$" "\\1" QS_RELEASE_STORE_HOST "${QS_RELEASE_STORE_BASE_URL}")

string(LENGTH "${QS_APP_IDENTIFIER}" _qs_id_len)
if(NOT _qs_id_len EQUAL 32)
  message(FATAL_ERROR "QS_APP_IDENTIFIER must be 32 characters, got ${_qs_id_len}")
endif()
