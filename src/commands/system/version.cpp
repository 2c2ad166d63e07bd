#include "src/commands/system/version.hpp"

#include "platform/http/status.hpp"
#include "platform/text/unicode.hpp"
#include "qs_settings.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/state.hpp"

namespace qs::system {
namespace {

inline constexpr const char* kPlatformOs = "windows";
inline constexpr const char* kPlatformArch = "x86_64";

}  // namespace

void to_json(nlohmann::ordered_json& j, const VersionInfo& v) {
  j = nlohmann::ordered_json::object();
  j["qs_version"] = v.qs_version;
  j["installer_version"] = v.installer_version;
}

void to_json(nlohmann::ordered_json& j, const PlatformInfo& p) {
  j = nlohmann::ordered_json::object();
  j["os"] = p.os;
  j["arch"] = p.arch;
  j["is_macos"] = p.is_macos;
}

VersionFetch default_version_fetch() {
  VersionFetch fetch;
  fetch.url = download::release_file_url(settings::kVersionFile);
  fetch.client.connect_timeout = kVersionConnectTimeout;
  fetch.client.total_timeout = kVersionExchangeTimeout;
  // No more than the body bound waits between the transfer and the reader either.
  fetch.client.max_buffered_bytes = kVersionBodyLimit;
  return fetch;
}

std::string version_from_text(std::string_view body) {
  std::string_view version = text::trim_white_space(body);
  while (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

rt::Task<Outcome<std::string>> fetch_qs_version(VersionFetch fetch) {
  auto client = http::Client::build(fetch.client);
  if (!client) co_return err(InstallerError::http(client.error()));
  auto response = co_await client.value().get(fetch.url);
  if (!response) co_return err(InstallerError::http(response.error()));
  // Only a successful answer carries the version: an error document of the store (a 404 page, a
  // 503 notice) fails the fetch as a failed request does, so that it is neither shown nor kept.
  if (const int status = response.value().head().status; !http::is_success(status)) {
    co_return err(InstallerError::http(http::Error(
        http::ErrorCode::Unsuccessful, http::unsuccessful_status_text(status, fetch.url))));
  }
  // A body over the bound, stated or as it arrives, is given up without reading it all.
  auto text = co_await response.value().text(fetch.max_body_bytes);
  if (!text) co_return err(InstallerError::http(text.error()));
  co_return version_from_text(text.value());
}

rt::Task<Outcome<std::string>> cached_qs_version(std::shared_ptr<VersionCache> cache,
                                                 VersionFetch fetch) {
  // A named local, not a temporary of the co_await expression, which GCC 12 destroys twice.
  auto attempt = [fetch = std::move(fetch)] { return fetch_qs_version(fetch); };
  co_return co_await cache->get_or_try_init(attempt);
}

rt::Task<VersionInfo> get_version_info(AppHandlePtr app, std::shared_ptr<VersionCache> cache,
                                       VersionFetch fetch) {
  VersionInfo info;
  info.installer_version = app->version();
  auto product = co_await cached_qs_version(std::move(cache), std::move(fetch));
  // A failed fetch is no failure of the command: the welcome page then shows no product version.
  if (product) info.qs_version = std::move(product.value());
  co_return info;
}

PlatformInfo get_platform_info() { return {kPlatformOs, kPlatformArch, false}; }

void register_version_commands(CommandTable& table, std::shared_ptr<const VersionFetch> fetch) {
  bind_command(table, "get_version_info", [fetch](const CommandContext& ctx) {
    return get_version_info(ctx.app, ctx.state.version_cache, *fetch);
  });
  bind_command(table, "get_platform_info",
               [](const CommandContext&) { return get_platform_info(); });
}

}  // namespace qs::system
