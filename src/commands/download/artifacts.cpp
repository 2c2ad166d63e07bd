/*
 * Works out the release-store addresses and local destination paths of the installer and the
 * extension package. It ties them, with their event names, into two ArtifactSpec descriptors, and
 * resolves the environment variables that replace a download with an existing local file. The
 * folder base is decided in one helper, so a folder's path and its kind always agree.
 */
#include "src/commands/download/artifacts.hpp"

#include <utility>

#include "platform/win/environment.hpp"
#include "platform/win/known_folders.hpp"
#include "platform/win/paths.hpp"
#include "qs_settings.hpp"
#include "src/files.hpp"

namespace qs::download {

// The name is appended as given, with no encoding, after a slash-joined base and files path.
std::string release_file_url(std::string_view file_name) {
  std::string url = settings::kReleaseStoreBaseUrl;
  url += '/';
  url += settings::kReleaseFilesPath;
  url += '/';
  url += file_name;
  return url;
}

std::string installer_url() { return release_file_url(settings::kWinInstallerFile); }
std::string installer_md5_url() { return release_file_url(settings::kWinInstallerMd5File); }
std::string ccx_url() { return release_file_url(settings::kCcxFile); }
std::string ccx_md5_url() { return release_file_url(settings::kCcxMd5File); }

namespace {

// The base of the download folder and what kind it is, decided in this one place.
std::pair<std::filesystem::path, FolderBase> download_base() {
  auto local = win::known_folder_path(win::KnownFolder::LocalAppData);
  if (local) return {std::move(local).value(), FolderBase::Own};
  // Without a local application data folder the base is the shared "/tmp". Shared tells
  // make_folder to apply its private-folder checks.
  return {std::filesystem::path("/tmp"), FolderBase::Shared};
}

}  // namespace

// The known folder is queried again on every call; nothing is cached.
std::filesystem::path download_folder() { return download_base().first / settings::kAppIdentifier; }

FolderBase download_folder_base() { return download_base().second; }

std::filesystem::path installer_download_path() { return download_folder() / kInstallerFileName; }
std::filesystem::path ccx_download_path() { return download_folder() / kCcxFileName; }

// Only the installer has a verifying event.
const ArtifactSpec INSTALLER_ARTIFACT{
    "installer",         &installer_url,      &installer_md5_url, &installer_download_path,
    "download-progress", "download-complete", "download-error",   std::string("download-verifying"),
};

const ArtifactSpec CCX_ARTIFACT{
    "CCX",
    &ccx_url,
    &ccx_md5_url,
    &ccx_download_path,
    "ccx-download-progress",
    "ccx-download-complete",
    "ccx-download-error",
    std::nullopt,
};

std::optional<std::filesystem::path> local_override(const char* variable) {
  auto value = win::env_unicode(variable);
  // An unset variable and an empty one both mean no override.
  if (!value || value->empty()) return std::nullopt;
  // A Windows path names a file on its drive; a drive that cannot be placed names nothing.
  auto path = win::host_path(*value);
  // A value that cannot be mapped to a host path, or names nothing, is ignored rather than
  // reported.
  if (!path || !path_exists(*path)) return std::nullopt;
  return path;
}

}  // namespace qs::download
