/*
 * Builds the installer's window record from the build's settings. content_security_policy joins
 * fixed directives with five HTTPS origins, window_icon fills the icon array from a generated byte
 * list, and parse_semver turns the settings' version text into numbers. build_app_context calls
 * all three, fills the one window's fixed geometry, and keeps only the address of the caller's
 * asset table.
 */
#include "config/app_context.hpp"

#include <charconv>

#include "qs_settings.hpp"

namespace qs::config {

std::string content_security_policy() {
  std::string csp = "default-src 'self'; connect-src 'self'";
  for (const std::string& origin : {std::string("https://") + settings::kMakerWebHost,
                                    std::string("https://") + settings::kMakerStagingHost,
                                    std::string("https://*.") + settings::kCdnDomain,
                                    std::string("https://*.") + settings::kStorageDomain,
                                    std::string("https://") + settings::kReleaseStoreHost}) {
    csp += ' ';
    csp += origin;
  }
  return csp;
}

WindowIcon window_icon() {
  // The 16-pixel rendering of the program's icon artwork (config/icons/icon.svg), made with the
  // bundle icons by config/icons/make-icons.sh.
  return WindowIcon{
#include "window_icon.inc"
  };
}

// Accepts exactly three dot-separated decimal parts: "1.0.3" passes, while "1.02.3" fails the
// leading-zero check because its '0' is followed by '2'. A lone "0" part passes because the next
// character is '.' or the end.
std::optional<shell::Version> parse_semver(std::string_view text) {
  shell::Version v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    // No leading zeros, as semantic versioning asks.
    if (at != end && *at == '0' && at + 1 != end && *(at + 1) != '.') return std::nullopt;
    // from_chars rejects an empty part ("1..3" meets '.') and a value too large for unsigned, and
    // both give nothing.
    const auto [next, ec] = std::from_chars(at, end, *parts[i]);
    if (ec != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  // Trailing text fails here: "1.0.3-beta" leaves `at` on '-'.
  if (at != end) return std::nullopt;
  return v;
}

AppContext build_app_context(const assets::AssetTable& assets) {
  AppContext ctx;
  // value() throws std::bad_optional_access when the build's version text is not plain
  // major.minor.patch, so such a build fails as soon as the record is built.
  ctx.identity = Identity{
      .product_name = settings::kProductName,
      .version = parse_semver(settings::kVersion).value(),
      .version_text = settings::kVersion,
      .identifier = settings::kAppIdentifier,
      .package_name = settings::kPackageName,
      .authors = "",
      .description = "",
  };
  ctx.windows.push_back(WindowConfig{
      .label = "main",
      .page = "index.html",
      .title = settings::kProductName,
      .width = 800,
      .height = 600,
      .centered = true,
      .resizable = false,
  });
  ctx.content_security_policy = content_security_policy();
  ctx.permissions = main_window_permissions();
  ctx.opener = opener_settings();
  ctx.icon = window_icon();
  // Only the pointer is stored, so the table passed in must outlive the returned record.
  ctx.assets = &assets;
  return ctx;
}

}  // namespace qs::config
