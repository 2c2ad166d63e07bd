#include "platform/win/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qs::win {
namespace {

// The account entry's buffer when the system gives no size of its own.
constexpr std::size_t kAccountEntryBytes = 16384;

// The home folder recorded in the account entry of the user this process runs as, as Windows
// asks the system (never the environment) for a user's folders. None when the user has no entry
// or the entry names no absolute folder.
std::optional<std::filesystem::path> look_up_account_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested)
                                         : kAccountEntryBytes);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == EINTR) continue;
    break;
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// The account database is read once: its answer stays for the life of the process, and a read of
// it may block, while a known folder is asked for on every path the commands build.
const std::optional<std::filesystem::path>& account_home() {
  static const std::optional<std::filesystem::path> home = look_up_account_home();
  return home;
}

// HOME when it names an absolute folder; otherwise (unset, empty or relative, none of which is a
// place of the user's own) the account's home folder.
std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home);
  return account_home();
}

}  // namespace

Result<std::filesystem::path, std::string> known_folder_path(KnownFolder folder) {
  const bool local = folder == KnownFolder::LocalAppData;
  const char* variable = local ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME";
  // A relative value is ignored, as the base-directory convention asks.
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v);
  const auto home = home_folder();
  if (!home) return err(std::string("the known folder cannot be found: no home folder"));
  return *home / (local ? ".local/share" : ".config");
}

}  // namespace qs::win
