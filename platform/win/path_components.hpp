// The parts of a Windows path after its drive, shared by both halves of the path rules.
#pragma once

#include <string_view>
#include <vector>

namespace qs::win {

// The parts of `rest`, the path after its drive, split at "\" and "/", without empty ones, with
// "." and ".." resolved as Windows resolves them: "." is dropped, ".." drops the part before it,
// and a ".." at the drive root stays there ("C:\.." is "C:\"). Every use of the drive rules
// goes through here, so no drive path leads out of its drive.
std::vector<std::string_view> path_components(std::string_view rest);

}  // namespace qs::win
