// The page embedded in this build tree's program: its twelve assets in the table's order, and its
// script addresses the release file store this tree is configured for.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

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

// Every asset below /assets/ carries a hyphen and an eight-character content hash in its name.
std::regex hashed(const std::string& name, const std::string& extension) {
  return std::regex("/assets/" + name + "-[A-Za-z0-9_-]{8}\\." + extension);
}

TEST(EmbeddedPage, ListsItsTwelveAssetsDocumentFirstInTheTablesOrder) {
  struct Row {
    const char* role;
    std::regex path;
  };
  const Row listing[] = {
      {"the document", std::regex("/index\\.html")},
      {"the opener module", hashed("opener", "js")},
      {"the window module", hashed("window", "js")},
      {"the text face", hashed("texgyreheros-regular", "otf")},
      {"the licence text", hashed("license", "txt")},
      {"the backdrop", hashed("login-background-v2", "png")},
      {"the display face", hashed("texgyreadventor-bold", "otf")},
      {"the event module", hashed("event", "js")},
      {"the command module", hashed("core", "js")},
      {"the main script", hashed("index", "js")},
      {"the logo", hashed("logo", "svg")},
      {"the style sheet", hashed("index", "css")},
  };
  const AssetTable& table = embedded_assets();
  ASSERT_EQ(table.assets.size(), std::size(listing));
  for (std::size_t i = 0; i < std::size(listing); ++i) {
    const std::string path(table.assets[i].path);
    EXPECT_TRUE(std::regex_match(path, listing[i].path))
        << "asset " << i + 1 << " is " << path << ", not " << listing[i].role;
    // Listed with its stored stream, which is the file it names.
    EXPECT_EQ(table.find(path), &table.assets[i]) << path;
    EXPECT_TRUE(table.read(path).has_value()) << path;
  }
}

TEST(EmbeddedPage, EmbedsBothFacesAndDeclaresThemInTheStyleSheet) {
  const AssetTable& table = embedded_assets();
  std::string css;
  std::vector<std::string> fonts;
  for (const Asset& asset : table.assets) {
    if (asset.path.ends_with(".css")) css = table.read(asset.path).value_or("");
    if (asset.path.ends_with(".otf")) fonts.emplace_back(asset.path);
  }
  ASSERT_EQ(fonts.size(), 2u);
  for (const std::string& font : fonts) {
    // OpenType with PostScript (CFF) outlines.
    EXPECT_EQ(table.read(font).value_or("").substr(0, 4), "OTTO") << font;
  }
  struct Face {
    const char* family;
    const char* weight;
    const std::string& file;
  };
  for (const Face& face :
       {Face{"Brand Text", "400", fonts[0]}, Face{"Brand Display", "700", fonts[1]}}) {
    // One @font-face rule, however the build writes its quotes and spacing.
    const std::regex rule("@font-face\\{[^}]*font-family:\\s*['\"]?" + std::string(face.family) +
                          "['\"]?;[^}]*font-weight:\\s*" + face.weight +
                          ";[^}]*font-display:\\s*swap;[^}]*src:\\s*url\\(['\"]?" + face.file +
                          "['\"]?\\)\\s*format\\(['\"]opentype['\"]\\)[^}]*\\}");
    EXPECT_TRUE(std::regex_search(css, rule)) << face.family << " with " << face.file;
  }
}

}  // namespace
}  // namespace qs::assets
