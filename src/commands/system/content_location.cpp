#include "src/commands/system/content_location.hpp"

// GCC 12 pairs Asio's coroutine-frame allocation (aligned_alloc) with the frame's own operator
// delete (which frees it correctly) and warns falsely once the frame's creation is inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fstream>
#include <iterator>

#include "platform/base/utf8.hpp"
#include "platform/text/unicode.hpp"
#include "platform/win/disk_space.hpp"
#include "platform/win/paths.hpp"
#include "src/args.hpp"
#include "src/commands/system/write_test.hpp"

namespace qs::system {
namespace {

// The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8. Blocks.
std::optional<std::string> read_utf8_file(const std::string& windows_path) {
  const auto host = win::host_path(windows_path);
  if (!host) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad() || !utf8::is_valid(bytes)) return std::nullopt;
  return bytes;
}

// The page's answer for a value that may be absent: null stands for none.
template <class T>
Answer answer_optional(const std::optional<T>& value) {
  return Answer::result(value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr));
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const DiskSpaceInfo& d) {
  j = nlohmann::ordered_json::object();
  j["total_bytes"] = d.total_bytes;
  j["available_bytes"] = d.available_bytes;
}

rt::Task<std::optional<std::string>> get_existing_content_location(AppHandlePtr app) {
  // A named local, not a temporary of the co_await expression, which GCC 12 destroys twice.
  auto read = [] { return read_utf8_file(kRecordedContentLocationFile); };
  auto job = co_await rt::spawn_blocking(app->runtime().blocking_pool(), read);
  if (!job.ok() || !job.value()) co_return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*job.value());
  if (trimmed.empty()) co_return std::nullopt;
  co_return std::string(trimmed);
}

std::optional<DiskSpaceInfo> get_disk_space(const std::string& path) {
  const auto space = win::disk_space(path);
  if (!space) return std::nullopt;
  return DiskSpaceInfo{space->total_bytes, space->available_bytes};
}

std::optional<std::string> browse_directory(AppHandlePtr app, const std::string& default_path) {
  return app->pick_folder(default_path, kPickerTitle);
}

void register_content_location_commands(CommandTable& table) {
  table.set("get_existing_content_location",
            [](const CommandContext& ctx, const Payload&) -> rt::Task<Answer> {
              co_return answer_optional(co_await get_existing_content_location(ctx.app));
            });
  table.set("browse_directory",
            [](const CommandContext& ctx, const Payload& args) -> rt::Task<Answer> {
              auto default_path = ArgReader("browse_directory", args).required_text("defaultPath");
              if (!default_path) co_return Answer::rejection(default_path.error());
              co_return answer_optional(browse_directory(ctx.app, default_path.value()));
            });
  table.set("get_disk_space", [](const CommandContext&, const Payload& args) -> rt::Task<Answer> {
    auto path = ArgReader("get_disk_space", args).required_text("path");
    if (!path) co_return Answer::rejection(path.error());
    co_return answer_optional(get_disk_space(path.value()));
  });
  table.set("check_content_location_writable",
            [](const CommandContext& ctx, const Payload& args) -> rt::Task<Answer> {
              auto path = ArgReader("check_content_location_writable", args).required_text("path");
              if (!path) co_return Answer::rejection(path.error());
              auto writable = co_await check_content_location_writable(ctx.app, path.value());
              if (!writable) co_return Answer::rejection(std::move(writable.error()));
              co_return Answer::result();
            });
}

}  // namespace qs::system
