/*
 * Bodies of the content-location page's four commands, and their binding to command names. The
 * recorded location is read as a blocking job on the runtime's pool and trimmed on the coroutine.
 * Disk space and the folder picker run directly in the command's call, and the write test comes
 * from write_test.hpp.
 */
#include "src/commands/system/content_location.hpp"

#include "platform/base/utf8.hpp"
#include "platform/text/unicode.hpp"
#include "platform/win/disk_space.hpp"
#include "platform/win/paths.hpp"
#include "src/args.hpp"
#include "src/commands/system/write_test.hpp"
#include "src/files.hpp"

namespace qs::system {
void to_json(nlohmann::ordered_json& j, const DiskSpaceInfo& d) {
  j = nlohmann::ordered_json::object();
  j["total_bytes"] = d.total_bytes;
  j["available_bytes"] = d.available_bytes;
}

rt::Task<std::optional<std::string>> get_existing_content_location(AppHandlePtr app) {
  // A named local, not a temporary of the co_await expression, which GCC 12 destroys twice.
  // The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
  auto read = []() -> std::optional<std::string> {
    // If the host cannot map this fixed path, the answer is nothing, just as for an unreadable
    // file.
    const auto host = win::host_path(kRecordedContentLocationFile);
    if (!host) return std::nullopt;
    auto bytes = read_whole_file(*host);
    if (!bytes || !utf8::is_valid(bytes.value())) return std::nullopt;
    return std::move(bytes).value();
  };
  auto job = co_await rt::spawn_blocking(app->runtime().blocking_pool(), read);
  // A failed job and an unreadable or non-UTF-8 file both end as nothing.
  if (!job.ok() || !job.value()) co_return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*job.value());
  // A file holding only white space, such as a lone line break, counts as no recorded location.
  if (trimmed.empty()) co_return std::nullopt;
  co_return std::string(trimmed);
}

std::optional<DiskSpaceInfo> get_disk_space(const std::string& path) {
  // Only the two sizes are copied out of the platform's answer.
  const auto space = win::disk_space(path);
  if (!space) return std::nullopt;
  return DiskSpaceInfo{space->total_bytes, space->available_bytes};
}

std::optional<std::string> browse_directory(AppHandlePtr app, const std::string& default_path) {
  return app->pick_folder(default_path, kPickerTitle);
}

void register_content_location_commands(CommandTable& table) {
  bind_command(table, "get_existing_content_location",
               [](const CommandContext& ctx) { return get_existing_content_location(ctx.app); });
  bind_command(table, "browse_directory", std::tuple(arg::required_text("defaultPath")),
               [](const CommandContext& ctx, const std::string& default_path) {
                 return browse_directory(ctx.app, default_path);
               });
  bind_command(table, "get_disk_space", std::tuple(arg::required_text("path")),
               [](const CommandContext&, const std::string& path) { return get_disk_space(path); });
  bind_command(table, "check_content_location_writable", std::tuple(arg::required_text("path")),
               [](const CommandContext& ctx, std::string path) {
                 return check_content_location_writable(ctx.app, std::move(path));
               });
}

}  // namespace qs::system
