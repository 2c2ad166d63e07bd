/*
 * Gives the Program Files folders from the environment, or the fixed defaults when env_unicode has
 * nothing.
 */
#include "platform/win/environment.hpp"

namespace qs::win {

std::string program_files() {
  return env_unicode("ProgramFiles").value_or(std::string(kProgramFilesDefault));
}

std::string program_files_x86() {
  return env_unicode("ProgramFiles(x86)").value_or(std::string(kProgramFilesX86Default));
}

}  // namespace qs::win
