#include <windows.h>
// windows.h first: the shell's headers build on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win/known_folders.hpp"
#include "platform/win/os_error.hpp"

namespace qs::win {

Result<std::filesystem::path, std::string> known_folder_path(KnownFolder folder) {
  const KNOWNFOLDERID& id =
      folder == KnownFolder::LocalAppData ? FOLDERID_LocalAppData : FOLDERID_RoamingAppData;
  PWSTR buffer = nullptr;
  // No flags and no access token: the folder of the current user, as it is configured.
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &buffer);
  // The buffer is the caller's to free whatever the outcome.
  std::filesystem::path path =
      SUCCEEDED(hr) && buffer ? std::filesystem::path(buffer) : std::filesystem::path();
  ::CoTaskMemFree(buffer);
  if (FAILED(hr) || path.empty()) {
    return err("the known folder cannot be found: " + os_error_display(static_cast<int>(hr)));
  }
  return path;
}

}  // namespace qs::win
