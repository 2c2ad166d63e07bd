// The read-only record the shell opens the installer's window from: identity, the one window, the
// page's content security policy and permissions, the opener setting, the window
// icon and the embedded asset table. Every value is a constant of the build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/opener.hpp"
#include "config/permissions.hpp"
#include "platform/assets/assets.hpp"
#include "platform/shell/version.hpp"
#include "platform/shell/window.hpp"

namespace qs::config {

struct Identity {
  std::string product_name;
  shell::Version version;
  std::string version_text;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
};

// The one window: its label, page, title, size, position and whether it can be resized.
using WindowConfig = shell::WindowSettings;

// 16 x 16 pixels, RGBA, rows top to bottom.
inline constexpr int kIconSize = 16;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  shell::Permissions permissions;
  shell::OpenerSettings opener;
  WindowIcon icon{};
  const assets::AssetTable* assets = nullptr;
};

// "1.0.3" as major, minor and patch; nothing for any other form (pre-release and build parts
// included: the program's version has none).
std::optional<shell::Version> parse_semver(std::string_view text);

// "default-src 'self'; connect-src 'self'" and the five allowed HTTPS origins.
std::string content_security_policy();

// The window icon: the program's icon artwork at 16 x 16 pixels, as the bundle icons hold it.
WindowIcon window_icon();

// Assembles the record from the build's constants and the embedded asset table.
AppContext build_app_context(const assets::AssetTable& assets);

}  // namespace qs::config
