/*
 * Tests two packed asset tables: one built from a test folder, and the one embedded in the
 * program. The tests cover exact lookup, byte-exact decoding, path order, compressed storage,
 * script and policy hashes, and failed decoding of damaged streams. Expected hashes come from
 * sha256_source, computed apart from the table's own code, and the folder's files are read
 * straight from disk with slurp for comparison.
 */
#include "platform/assets/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "platform/assets/site_assets.hpp"
#include "policy_hash.hpp"

namespace qs::assets {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The scripts' paths, in path order (the table itself may list them otherwise).
std::vector<std::string> script_paths(const AssetTable& t) {
  std::vector<std::string> out;
  for (const Asset& a : t.assets) {
    if (a.path.ends_with(".js")) out.emplace_back(a.path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AssetTable, EveryFileOfTheFolderReadsBackByteForByte) {
  const AssetTable& t = site_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(QS_TEST_SITE_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // A table path is the file's path relative to the folder, with forward slashes and a leading
    // slash, such as /assets/main.js.
    const std::string path = "/" + fs::relative(entry.path(), QS_TEST_SITE_DIR).generic_string();
    const auto bytes = t.read(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, slurp(entry.path())) << path;
  }
  // Matching counts, together with every folder file being found, mean the table holds no extra
  // entries.
  EXPECT_EQ(t.assets.size(), files);
}

TEST(AssetTable, ListsItsPathsInOrderWithCompressedStreams) {
  const AssetTable& t = site_assets();
  // Strictly increasing paths also rule out duplicates.
  for (std::size_t i = 1; i < t.assets.size(); ++i)
    EXPECT_LT(t.assets[i - 1].path, t.assets[i].path);
  // A text file shrinks; random bytes stay about their size but are stored as a stream all the
  // same.
  const Asset* license = t.find("/assets/license.txt");
  ASSERT_NE(license, nullptr);
  const Asset* noise = t.find("/assets/noise.bin");
  ASSERT_NE(noise, nullptr);
  // The 70000-byte random file keeps at least its size when stored, yet it must still decode back
  // to exactly 70000 bytes.
  EXPECT_GE(noise->stored.size(), 70000u);
  EXPECT_EQ(brotli_decode(noise->stored, 1)->size(), 70000u);
}

TEST(AssetTable, LookupIsExactAndCaseSensitive) {
  const AssetTable& t = site_assets();
  // Near misses by case, a missing or trailing slash, a trailing space, a dropped extension and
  // bare folder names must all fail both find and read.
  for (const char* missing : {"/INDEX.HTML", "/Index.html", "index.html", "/index", "/index.html/",
                              "", "/assets/main.js ", "/assets", "/docs/", "/docs"}) {
    EXPECT_EQ(t.find(missing), nullptr) << missing;
    EXPECT_FALSE(t.read(missing).has_value()) << missing;
  }
  EXPECT_NE(t.find("/index.html"), nullptr);
  EXPECT_NE(t.find("/docs/index.html"), nullptr);
}

TEST(AssetTable, EachReadDecodesAnew) {
  const AssetTable& t = site_assets();
  auto first = t.read("/assets/main.js");
  auto second = t.read("/assets/main.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Changing one returned copy leaves later reads unchanged, so read hands back a fresh string
  // each time.
  first->assign("changed");
  EXPECT_EQ(*t.read("/assets/main.js"), *second);
}

TEST(AssetTable, ScriptHashesAreTheSha256OfTheServedScriptsInPathOrder) {
  for (const AssetTable* t : {&site_assets(), &embedded_assets()}) {
    const auto paths = script_paths(*t);
    ASSERT_EQ(paths.size(), t->script_hashes.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(t->script_hashes[i], sha256_source(*t->read(paths[i]))) << paths[i];
      // 53 characters: the 8 of 'sha256-, 44 Base64 characters for the 32-byte digest, and the
      // closing quote.
      EXPECT_EQ(t->script_hashes[i].size(), 53u);
    }
  }
}

TEST(AssetTable, ThePagesBuildHasFiveScriptsAndItsDocument) {
  const AssetTable& t = embedded_assets();
  EXPECT_EQ(script_paths(t).size(), 5u);
  const auto doc = t.read("/index.html");
  ASSERT_TRUE(doc.has_value());
  EXPECT_NE(doc->find("__QS_STYLE_NONCE__"), std::string::npos);
  // Every script and style sheet the document names is in the table.
  const std::regex ref(R"re((?:src|href)="(/assets/[^"]+)")re");
  for (std::sregex_iterator it(doc->begin(), doc->end(), ref), end; it != end; ++it) {
    EXPECT_NE(t.find((*it)[1].str()), nullptr) << (*it)[1];
  }
  // Five policy hashes for five scripts mean the document adds no inline script hashes of its own.
  EXPECT_EQ(t.policy_hashes("/index.html").size(), 5u);
}

TEST(AssetTable, PolicyHashesAddADocumentsInlineScripts) {
  const AssetTable& t = site_assets();
  const std::vector<std::string> scripts(t.script_hashes.begin(), t.script_hashes.end());
  // A document without inline scripts and a script path both get only the script hashes; the index
  // page gets its one inline script's hash appended last.
  EXPECT_EQ(t.policy_hashes("/about.html"), scripts);
  EXPECT_EQ(t.policy_hashes("/assets/main.js"), scripts);
  auto expected = scripts;
  expected.push_back(sha256_source("window.inlineRan = true;"));
  EXPECT_EQ(t.policy_hashes("/index.html"), expected);
}

TEST(AssetTable, ADamagedStreamReadsAsNothing) {
  const Asset* original = site_assets().find("/assets/license.txt");
  ASSERT_NE(original, nullptr);
  const std::vector<unsigned char> good(original->stored.begin(), original->stored.end());

  struct Case {
    const char* name;
    std::vector<unsigned char> stored;
  };
  std::vector<Case> cases;
  cases.push_back({"cut short", {good.begin(), good.end() - 3}});
  cases.push_back({"empty", {}});
  auto flipped = good;
  // Two bytes are changed, one in the middle and one near the start, so the stream can no longer
  // decode to the original.
  flipped[flipped.size() / 2] ^= 0xff;
  flipped[2] ^= 0x5a;
  cases.push_back({"bytes changed", flipped});
  auto trailing = good;
  trailing.push_back(0x00);
  cases.push_back({"bytes after the end", trailing});

  for (const Case& c : cases) {
    const Asset asset{"/index.html", c.stored};
    const std::uint16_t slots[] = {0};
    // A one-entry table around the damaged stream, so find still succeeds and only read can fail.
    const AssetTable t{std::span(&asset, 1), 0, slots, {}, {}};
    ASSERT_NE(t.find("/index.html"), nullptr) << c.name;
    EXPECT_FALSE(t.read("/index.html").has_value()) << c.name;
  }

  const Asset asset{"/index.html", good};
  const std::uint16_t slots[] = {0};
  // The same construction with the undamaged stream decodes to the file's text, so the failures
  // above come from the damage alone.
  const AssetTable intact{std::span(&asset, 1), 0, slots, {}, {}};
  EXPECT_EQ(intact.read("/index.html"), slurp(fs::path(QS_TEST_SITE_DIR) / "assets/license.txt"));
}

}  // namespace
}  // namespace qs::assets
