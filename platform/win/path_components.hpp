// The parts of a Windows path after its drive, shared by both halves of the path rules.
#pragma once

#include <string_view>
#include <vector>

namespace qs::win {

// The parts of `rest` split at "\" and "/", without empty ones.
std::vector<std::string_view> path_components(std::string_view rest);

}  // namespace qs::win
