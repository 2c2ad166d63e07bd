#include "config/app_context.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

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
  // A filled violet disc with a white ring: the product's "Q" at 16 pixels, edges softened by
  // coverage so it stays round at this size.
  WindowIcon icon{};
  constexpr double kCentre = 7.5;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const double d = std::hypot(x - kCentre, y - kCentre);
      std::uint8_t* px = &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      const double disc = std::clamp(8.0 - d, 0.0, 1.0);
      const bool ring = d > 3.2 && d < 5.2;
      const bool tail = x >= 9 && y >= 9 && x <= 13 && y <= 13 && std::abs(x - y) <= 1;
      if (ring || tail) {
        px[0] = 255, px[1] = 255, px[2] = 255;
      } else {
        px[0] = 108, px[1] = 58, px[2] = 214;
      }
      px[3] = static_cast<std::uint8_t>(std::lround(disc * 255.0));
    }
  }
  return icon;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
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
    const auto [next, ec] = std::from_chars(at, end, *parts[i]);
    if (ec != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return v;
}

AppContext build_app_context(const assets::AssetTable& assets) {
  AppContext ctx;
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
  ctx.assets = &assets;
  return ctx;
}

}  // namespace qs::config
