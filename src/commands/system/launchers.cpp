/*
 * Starts the installed program, or the newest Premiere Pro found, and releases it. Each launch
 * resolves a host path and checks that the executable exists before calling start. Any step that
 * finds nothing answers success with nothing started, so only the system's refusal becomes an
 * error. The two command bodies wrap these synchronous calls in coroutines.
 */
#include "src/commands/system/launchers.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/base/utf8.hpp"
#include "platform/win/environment.hpp"
#include "platform/win/paths.hpp"
#include "platform/win/process.hpp"
#include "src/files.hpp"

namespace qs::system {

namespace fs = std::filesystem;

namespace {

Outcome<void> start(rt::Runtime& runtime, const fs::path& program) {
  auto started = win::start_released(runtime, program);
  if (!started.ok()) return err(InstallerError::from_error_code(started.error()));
  return {};
}

}  // namespace

std::vector<fs::path> premiere_folders(const fs::path& adobe) {
  std::vector<fs::path> selected;
  std::error_code ec;
  fs::directory_iterator it(adobe, ec);
  if (ec) return selected;
  // An error while stepping stops the listing but keeps the folders already found.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!utf8::is_valid(name) || !name.starts_with(kPremiereFolderPrefix)) continue;
    selected.push_back(it->path());
  }
  // Plain byte order of the names: no numeric order, no folding of case.
  std::sort(selected.begin(), selected.end());
  return selected;
}

std::optional<fs::path> newest_premiere(const fs::path& adobe) {
  const auto folders = premiere_folders(adobe);
  // Walks from the greatest name down. With folders whose names end in X and Y, Y's executable is
  // tried first, and the walk falls back to X only when Y's folder lacks it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    fs::path candidate = *it / kPremiereExecutable;
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

Outcome<void> launch_app(rt::Runtime& runtime) {
  const auto program = win::host_path(kAppExecutable);
  // An unresolvable host path or a missing program answers success.
  if (!program || !path_exists(*program)) return {};
  return start(runtime, *program);
}

Outcome<void> launch_premiere(rt::Runtime& runtime) {
  const auto program_files = win::host_path(win::program_files());
  if (!program_files) return {};
  const auto program = newest_premiere(*program_files / kAdobeFolderName);
  if (!program) return {};
  return start(runtime, *program);
}

void register_launcher_commands(CommandTable& table) {
  bind_command(table, "launch_app", [](const CommandContext& ctx) -> rt::Task<Outcome<void>> {
    co_return launch_app(ctx.app->runtime());
  });
  bind_command(table, "launch_premiere", [](const CommandContext& ctx) -> rt::Task<Outcome<void>> {
    co_return launch_premiere(ctx.app->runtime());
  });
}

}  // namespace qs::system
