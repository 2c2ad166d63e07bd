#include "platform/win/known_folders.hpp"
#include "platform/win/path_components.hpp"
#include "platform/win/paths.hpp"

namespace qs::win {

std::optional<std::filesystem::path> drive_folder(char letter) {
  auto data = known_folder_path(KnownFolder::LocalAppData);
  if (!data) return std::nullopt;
  // QS_DRIVES_FOLDER comes from the build (platform/win/CMakeLists.txt), relative to the folder.
  return data.value() / QS_DRIVES_FOLDER / std::string(1, letter);
}

std::optional<std::filesystem::path> host_path(std::string_view path) {
  const auto letter = drive_letter(path);
  if (!letter) return std::filesystem::path(path);
  auto folder = drive_folder(*letter);
  if (!folder) return std::nullopt;
  for (auto part : path_components(path.substr(2))) *folder /= std::string(part);
  return folder;
}

}  // namespace qs::win
