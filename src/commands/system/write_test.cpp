#include "src/commands/system/write_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/win/os_error.hpp"
#include "platform/win/paths.hpp"
#include "src/error.hpp"
#include "src/files.hpp"

namespace qs::system {
namespace {

std::string quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// Whether `path` exists: its metadata can be read, links followed. Any error counts as missing,
// and so does a NUL character, which no file name holds: the system would cut the path there and
// the probe would land on (and its removal hit) a folder the user did not name.
bool exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  const auto host = win::host_path(path);
  return host && path_exists(*host);
}

// Removes the folder at `path` only when it is an empty folder; anything else stays.
std::error_code remove_empty_folder(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0 ? std::error_code() : last_error();
}

// Creates one folder whose parent exists; a folder or file already there is an error.
std::error_code make_folder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? std::error_code() : last_error();
}

// The nearest existing path of `path`: `path` itself when it exists, else that of its parent,
// and so on. Nothing once a path without a parent (a drive root, the host root, the empty path)
// does not exist.
std::optional<std::string> nearest_existing(std::string path) {
  while (!exists(path)) {
    auto parent = win::parent_path(path);
    if (!parent) return std::nullopt;
    path = std::move(*parent);
  }
  return path;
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
  const auto host = win::host_path(*folder);
  if (!host) co_return err(not_accessible_text(path));
  const std::filesystem::path probe = *host / kWriteProbeName;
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
