/*
 * Checks the application context built from the embedded assets: its single fixed window and
 * identity, the content security policy, the 16-pixel window icon, the semantic-version parser and
 * the main window's permission grants. Each test reads the built configuration through its public
 * functions and compares it with fixed expected values.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "config/permissions.hpp"

namespace qs::config {
namespace {

TEST(AppContext, HoldsOneFixedWindowAndTheIdentity) {
  const AppContext ctx = build_app_context(assets::embedded_assets());
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quarro Studio Installer");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.resizable);
  EXPECT_EQ(ctx.identity.product_name, "Quarro Studio Installer");
  EXPECT_EQ(ctx.identity.version, (shell::Version{1, 0, 3}));
  EXPECT_EQ(ctx.identity.identifier.size(), 32u);
  EXPECT_EQ(ctx.assets, &assets::embedded_assets());
}

TEST(AppContext, PolicyAllowsOnlyItsOwnOriginAndFiveHttpsOrigins) {
  const std::string csp = content_security_policy();
  // Exactly five space-separated https origins must follow connect-src 'self', each a lowercase
  // host with an optional leading wildcard label; with no script-src, scripts fall under
  // default-src 'self'.
  const std::regex shape(
      R"(default-src 'self'; connect-src 'self'( https://(\*\.)?[a-z0-9.-]+){5})");
  EXPECT_TRUE(std::regex_match(csp, shape)) << csp;
  EXPECT_EQ(csp.find("script-src"), std::string::npos);
}

TEST(AppContext, IconIsA16By16RgbaPictureWithTransparentCorners) {
  const WindowIcon icon = window_icon();
  EXPECT_EQ(icon.size(), 1024u);
  // Pixels are stored row by row as four RGBA bytes, 16 × 16 × 4 = 1024 in all; for example (8,1)
  // reads index (1*16+8)*4+3 = 99.
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 16 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(15, 15), 0);
  EXPECT_EQ(alpha(8, 1), 255);
}

TEST(SemVer, ReadsOnlyPlainMajorMinorPatch) {
  EXPECT_EQ(parse_semver("1.0.3"), (shell::Version{1, 0, 3}));
  EXPECT_EQ(parse_semver("10.20.30"), (shell::Version{10, 20, 30}));
  // Each rejected form differs from plain digits.digits.digits by a missing or extra part, a
  // suffix, a prefix, a leading zero or an empty part.
  for (const char* bad :
       {"", "1", "1.0", "1.0.3.4", "1.0.3-beta", "1.0.3+build", "01.0.3", "v1.0.3", "1..3"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(Permissions, GrantTheDefaultSetsAndCloseToTheMainWindowOfTheLocalPage) {
  const shell::Permissions p = main_window_permissions();
  EXPECT_EQ(p.grants.size(), 95u);
  for (const char* allowed :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
        "plugin:window|inner_size", "plugin:opener|open_url", "plugin:dialog|message",
        "plugin:dialog|confirm", "plugin:dialog|open", "plugin:app|version"}) {
    // Each allowed command passes only when all three conditions hold: the main window, a local
    // page and the exact command name.
    EXPECT_TRUE(is_allowed(p, allowed, "main", true)) << allowed;
    EXPECT_FALSE(is_allowed(p, allowed, "main", false)) << allowed << " from a remote page";
    EXPECT_FALSE(is_allowed(p, allowed, "other", true)) << allowed << " from another window";
  }
  // The refused list mixes real commands left out of the grants with near-miss spellings, such as
  // a missing plugin prefix, an extra segment, an empty plugin or a capital letter, so matching
  // must be exact.
  for (const char* refused : {"plugin:window|set_size",
                              "plugin:window|hide",
                              "plugin:window|show",
                              "plugin:window|set_position",
                              "plugin:window|minimize",
                              "plugin:window|maximize",
                              "plugin:window|set_focus",
                              "plugin:window|destroy",
                              "plugin:window|set_resizable",
                              "plugin:window|set_title",
                              "plugin:webview|create_webview_window",
                              "plugin:opener|open_path",
                              "plugin:shell|execute",
                              "plugin:shell|spawn",
                              "plugin:shell|kill",
                              "plugin:shell|stdin_write",
                              "window|close",
                              "plugin:window|close|x",
                              "plugin:window",
                              "plugin:|close",
                              "plugin:Window|close",
                              "get_platform_info"}) {
    EXPECT_FALSE(is_allowed(p, refused, "main", true)) << refused;
  }
  EXPECT_EQ(shell::not_allowed_text("plugin:window|set_size"),
            "plugin:window|set_size not allowed. Permissions associated with this command: none");
}

}  // namespace
}  // namespace qs::config
