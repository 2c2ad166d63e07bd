// "launch_app" and "launch_premiere": start an installed program and release it at once. A
// program that is not there is answered with null, like a start; only a start the system refuses
// is an error.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "src/command_table.hpp"
#include "src/error.hpp"

namespace qs::system {

inline constexpr const char* kAppExecutable =
    "C:\\Program Files\\Quarro\\Quarro Studio\\QuarroStudio.exe";
inline constexpr const char* kAdobeFolderName = "Adobe";
inline constexpr std::string_view kPremiereFolderPrefix = "Adobe Premiere Pro";
inline constexpr const char* kPremiereExecutable = "Adobe Premiere Pro.exe";

// The folders under `adobe` whose names begin with "Adobe Premiere Pro", in ascending byte order
// of their names; nothing when `adobe` cannot be listed.
std::vector<std::filesystem::path> premiere_folders(const std::filesystem::path& adobe);

// The executable of the greatest such folder that holds one.
std::optional<std::filesystem::path> newest_premiere(const std::filesystem::path& adobe);

Outcome<void> launch_app(rt::Runtime& runtime);
Outcome<void> launch_premiere(rt::Runtime& runtime);

void register_launcher_commands(CommandTable& table);

}  // namespace qs::system
