// The page embedded in this build tree's program was built from this tree's settings: its script
// addresses the release file store this tree is configured for.
#include <gtest/gtest.h>

#include <string>

#include "platform/assets/assets.hpp"
#include "qs_settings.hpp"

namespace qs::assets {
namespace {

bool page_scripts_contain(std::string_view text) {
  const AssetTable& table = embedded_assets();
  for (const Asset& asset : table.assets) {
    if (!asset.path.ends_with(".js")) continue;
    const std::optional<std::string> plain = table.read(asset.path);
    if (plain && plain->find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(EmbeddedPage, AddressesTheReleaseStoreOfThisBuildTree) {
  const std::string release_files =
      std::string(settings::kReleaseStoreBaseUrl) + "/" + settings::kReleaseFilesPath;
  EXPECT_TRUE(page_scripts_contain(release_files)) << release_files;
}

}  // namespace
}  // namespace qs::assets
