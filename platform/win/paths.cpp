/*
 * Splits the part of a Windows path after its drive, and reads the drive letter; placing any drive
 * path on this machine uses both.
 */
#include "platform/win/paths.hpp"

#include "platform/win/path_components.hpp"

namespace qs::win {

std::vector<std::string_view> path_components(std::string_view rest) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop runs one past the end so that the last part, which no separator follows, is taken
  // too; "a\..\b" gives the parts a, .. and b, and the result is b.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      const std::string_view part = rest.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // At the drive root out is empty, so a ".." is dropped there and never leads out of the
        // drive.
        if (!out.empty()) out.pop_back();
        continue;
      }
      out.push_back(part);
    }
  }
  return out;
}

std::optional<char> drive_letter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const char c = path[0];
  // Capitals are folded to lower case, so "C:" and "c:" name the same drive folder.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return c;
  return std::nullopt;
}

}  // namespace qs::win
