// The content-location page's queries: the location an earlier installation recorded, the disk
// space of a folder's volume, the folder picker and the write test; and their registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"
#include "src/app_handle.hpp"
#include "src/command_table.hpp"

namespace qs::system {

// Written by the full installer of an earlier installation; a fixed Windows path.
inline constexpr const char* kRecordedContentLocationFile =
    "C:\\ProgramData\\Quarro\\Quarro Studio\\samplesPath.txt";
inline constexpr const char* kPickerTitle = "Choose content location";

struct DiskSpaceInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};
void to_json(nlohmann::ordered_json& j, const DiskSpaceInfo& d);

// The recorded location trimmed by the White_Space set (a byte-order mark stays); nothing when
// the file cannot be read, is not UTF-8 or holds only white space.
rt::Task<std::optional<std::string>> get_existing_content_location(AppHandlePtr app);

// The volume that holds `path`, or nothing when the query fails.
std::optional<DiskSpaceInfo> get_disk_space(const std::string& path);

// Opens the folder picker at `default_path` and waits on this worker thread for the answer;
// nothing when the user cancels.
std::optional<std::string> browse_directory(AppHandlePtr app, const std::string& default_path);

// Gives the four commands of the content-location page their bodies.
void register_content_location_commands(CommandTable& table);

}  // namespace qs::system
