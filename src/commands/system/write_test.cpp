#include "src/commands/system/write_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/win/os_error.hpp"
#include "platform/win/paths.hpp"
#include "src/error.hpp"

namespace qs::system {
namespace {

std::string quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// Removes the folder at `path` only when it is an empty folder; anything else stays.
std::error_code remove_empty_folder(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0 ? std::error_code() : win::last_os_error();
}

// Creates one folder whose parent exists; a folder or file already there is an error.
std::error_code make_folder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? std::error_code() : win::last_os_error();
}

// The host path of the nearest existing path of `path`: `path` itself when it exists (its
// metadata can be read, links followed; any error counts as missing), else that of its parent, and
// so on. Nothing once a path without a parent (a drive root, the host root, the relative path's
// first component) does not exist, and at once for a path longer than the system takes. The path
// is split once and each ancestor is tested in place, as the first characters of its host form,
// so the walk costs one pass over the path besides the tests themselves. An ancestor that holds a
// NUL character counts as missing: no file name holds one, and the system would cut the path
// there, so that the probe would land on (and its removal hit) a folder the user did not name.
std::optional<std::filesystem::path> nearest_existing(std::string_view path) {
  auto lineage = win::host_lineage(path);
  if (!lineage || win::exceeds_path_limit(lineage->host)) return std::nullopt;
  std::string candidate = std::move(lineage->host);
  const std::size_t nul = candidate.find('\0');
  for (const std::size_t end : lineage->ends) {
    candidate.resize(end);
    if (nul != std::string::npos && end > nul) continue;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

}  // namespace

std::string not_accessible_text(std::string_view path) {
  return "The path " + quoted(path) + " is not accessible. Please choose a different location.";
}

std::string permission_text(std::string_view path) {
  return "Cannot write to " + quoted(path) +
         ". On macOS, external drives may require granting Full Disk Access to the installer in "
         "System Settings > Privacy & Security. Alternatively, choose a location on your main "
         "drive.";
}

std::string cannot_write_text(std::string_view path, std::string_view error) {
  return "Cannot write to " + quoted(path) + ": " + std::string(error);
}

bool is_permission_denied(const std::error_code& ec) {
  if (ec.category() == std::generic_category())
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  if (ec.category() == std::system_category()) return win::is_permission_denied(ec.value());
  return false;
}

rt::Task<Result<void, std::string>> check_content_location_writable(AppHandlePtr app,
                                                                    std::string path) {
  // The walk is a few short metadata calls, made here on the worker.
  const auto folder = nearest_existing(path);
  if (!folder) co_return err(not_accessible_text(path));
  const std::filesystem::path probe = *folder / kWriteProbeName;
  asio::thread_pool& pool = app->runtime().blocking_pool();

  // Jobs are named locals, not temporaries of the co_await expression, which GCC 12 destroys twice.
  // An empty probe left by an earlier test goes first; whatever else is there stays.
  auto clear_leftover = [probe] { (void)remove_empty_folder(probe); };
  (void)co_await rt::spawn_blocking(pool, clear_leftover);

  auto create = [probe] { return make_folder(probe); };
  auto created = co_await rt::spawn_blocking(pool, create);
  if (!created.ok()) co_return err(cannot_write_text(path, kBackgroundTaskFailed));
  if (const std::error_code ec = created.value()) {
    if (is_permission_denied(ec)) co_return err(permission_text(path));
    co_return err(cannot_write_text(path, os_error_display(ec)));
  }

  auto remove = [probe] { (void)remove_empty_folder(probe); };
  (void)co_await rt::spawn_blocking(pool, remove);
  co_return Result<void, std::string>();
}

}  // namespace qs::system
