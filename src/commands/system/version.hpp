// "get_version_info" and "get_platform_info": the product version the release file store
// publishes (fetched once successfully per process) with the installer's own version, and the
// fixed description of the platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/app_handle.hpp"
#include "src/command_table.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs::system {

// Bounds of the version fetch, so that an unreachable or misbehaving store cannot keep the
// welcome page's call open or fill memory. Reaching any of them is a failed fetch.
inline constexpr std::chrono::milliseconds kVersionConnectTimeout{10000};
inline constexpr std::chrono::milliseconds kVersionExchangeTimeout{20000};
// A version text is a few bytes; an error document of the store a few hundred.
inline constexpr std::size_t kVersionBodyLimit = std::size_t{64} << 10;

struct VersionInfo {
  std::string qs_version;
  std::string installer_version;
};
void to_json(nlohmann::ordered_json& j, const VersionInfo& v);

struct PlatformInfo {
  std::string os;
  std::string arch;
  bool is_macos = false;
};
void to_json(nlohmann::ordered_json& j, const PlatformInfo& p);

// Where and how the version text is fetched. The program uses the defaults; tests point it at a
// loopback server and shorten the bounds.
struct VersionFetch {
  std::string url;
  http::ClientOptions client;
  std::size_t max_body_bytes = kVersionBodyLimit;
};

// The release store's version file with the bounds above.
VersionFetch default_version_fetch();

// A decoded version text made ready to show: trimmed at both ends by the Unicode White_Space set,
// then every leading lower-case "v" removed (an upper-case V and blanks after the v's stay).
std::string version_from_text(std::string_view text);

// One attempt: GET the version file, take the body of a successful answer (at most
// `max_body_bytes`), decode it by the WHATWG rules and clean it with version_from_text. An answer
// whose status is not a success fails like a failed request. Failures are `Http` errors.
rt::Task<Outcome<std::string>> fetch_qs_version(VersionFetch fetch);

// The cached product version, or one fetch under the cache's permit: a success fills the cache
// for good; a failure leaves it empty and hands the permit to the next caller.
rt::Task<Outcome<std::string>> cached_qs_version(std::shared_ptr<VersionCache> cache,
                                                 VersionFetch fetch);

// The body of "get_version_info": never fails; a failed fetch answers the empty product version.
rt::Task<VersionInfo> get_version_info(AppHandlePtr app, std::shared_ptr<VersionCache> cache,
                                       VersionFetch fetch);

// The body of "get_platform_info".
PlatformInfo get_platform_info();

// Gives "get_version_info" and "get_platform_info" their bodies; the version is cached in the
// managed state's cache.
void register_version_commands(CommandTable& table,
                               std::shared_ptr<const VersionFetch> fetch =
                                   std::make_shared<const VersionFetch>(default_version_fetch()));

}  // namespace qs::system
