// The two artifacts of the release file store: their descriptors, remote addresses, destination
// paths and the environment variables that replace a download by a local file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qs::download {

// An immutable descriptor of one downloadable artifact.
struct ArtifactSpec {
  std::string label;
  std::function<std::string()> url;
  std::function<std::string()> md5_url;
  std::function<std::filesystem::path()> dest_path;
  std::string progress_event;
  std::string complete_event;
  std::string error_event;
  std::optional<std::string> verifying_event;
};

inline constexpr const char* kInstallerFileName = "QuarroStudioInstaller.exe";
inline constexpr const char* kCcxFileName = "QuarroStudio-FRS.ccx";
inline constexpr const char* kLocalInstallerVariable = "QS_LOCAL_INSTALLER_PATH";
inline constexpr const char* kLocalCcxVariable = "QS_LOCAL_CCX_PATH";

// The release file store's origin (a build setting) followed by "/Version+Files/" and a name.
std::string release_file_url(std::string_view file_name);
std::string installer_url();
std::string installer_md5_url();
std::string ccx_url();
std::string ccx_md5_url();

// What the download folder lies in: the user's local application data, or, for a user with none,
// the shared "/tmp", where any user could make the folder first.
enum class FolderBase { Own, Shared };

// <local application data, or "/tmp">/<application identifier>/<file name>. Touches no disk.
std::filesystem::path download_folder();
FolderBase download_folder_base();
std::filesystem::path installer_download_path();
std::filesystem::path ccx_download_path();

extern const ArtifactSpec INSTALLER_ARTIFACT;
extern const ArtifactSpec CCX_ARTIFACT;

// The path `variable` names when it is set, valid Unicode and names an existing path (links
// followed; a folder counts). Read afresh on every call; the value is used untrimmed. A Windows
// drive path is answered as the host path of its drive folder.
std::optional<std::filesystem::path> local_override(const char* variable);

}  // namespace qs::download
