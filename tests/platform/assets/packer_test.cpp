// The asset packer as the build runs it, a real child process over a real folder: the order file
// decides the table's order, matches hashed build names, and stops the build on any disagreement.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "policy_hash.hpp"

namespace {

namespace fs = std::filesystem;
using qs::testing::read_file;
using qs::testing::TempDir;
using qs::testing::write_file;

// Result of one packer run; status stays -1 when the pipe cannot be opened or the packer does not
// exit normally.
struct Packed {
  int status = -1;
  std::string output;  // the packer's standard output and error
  std::string source;  // the generated table, when the packer succeeded
};

Packed pack(const TempDir& dir, const std::vector<std::string>& files, const std::string& order) {
  // Each file's content is a comment naming it, so its script hash can be recomputed from its name
  // alone.
  for (const std::string& f : files) write_file(dir / "dist" / f, "// " + f + "\n");
  write_file(dir / "order.txt", order);
  const fs::path out = dir / "table.cpp";
  // The packer takes the folder, the output file, and --order with the order file; standard error
  // is merged into the captured output.
  const std::string command = std::string(QS_ASSET_PACKER) + " '" + (dir / "dist").string() +
                              "' '" + out.string() + "' --order '" + (dir / "order.txt").string() +
                              "' 2>&1";
  Packed result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  // Reads the merged output in 512-byte pieces until the pipe is drained.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.output.append(buf, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The table is read only after a zero exit, since a failed run is expected to leave no file.
  if (result.status == 0) result.source = read_file(out);
  return result;
}

// The paths of the generated table, in its order.
std::vector<std::string> listed_paths(const std::string& source) {
  // The entries lie between the kAssets opening and the first closing brace-semicolon after it;
  // each entry begins with its quoted path followed by a kStored name.
  const std::size_t table = source.find("constexpr Asset kAssets[] = {");
  const std::size_t end = source.find("};", table);
  const std::string body = source.substr(table, end - table);
  std::vector<std::string> paths;
  const std::regex entry(R"re(\{"([^"]+)", kStored)re");
  for (std::sregex_iterator it(body.begin(), body.end(), entry), stop; it != stop; ++it) {
    paths.push_back((*it)[1].str());
  }
  return paths;
}

TEST(AssetPacker, ListsTheFilesInTheOrderFileOrderMatchingHashedNames) {
  const TempDir dir;
  // The order file names files without their hashes and tolerates a comment line, a blank line, a
  // CRLF ending and trailing spaces; each hash here is eight characters of letters, digits,
  // underscore or hyphen.
  const Packed p = pack(dir,
                        {"index.html", "assets/core-AbC_1-2x.js", "assets/index-12345678.js",
                         "assets/index-abcdefgh.css", "assets/font-Zz9_Zz9_.otf"},
                        "# the document last\n"
                        "/assets/index.css\n"
                        "\n"
                        "/assets/index.js\r\n"
                        "/assets/font.otf  \n"
                        "/assets/core.js\n"
                        "/index.html\n");
  ASSERT_EQ(p.status, 0) << p.output;
  // The table follows the order file, with the document last, rather than alphabetical order.
  EXPECT_EQ(listed_paths(p.source),
            (std::vector<std::string>{"/assets/index-abcdefgh.css", "/assets/index-12345678.js",
                                      "/assets/font-Zz9_Zz9_.otf", "/assets/core-AbC_1-2x.js",
                                      "/index.html"}));
  // The script hashes keep the paths' order: core before index, whatever the table's order.
  const std::size_t core = p.source.find(sha256_source("// assets/core-AbC_1-2x.js\n"));
  const std::size_t index = p.source.find(sha256_source("// assets/index-12345678.js\n"));
  ASSERT_NE(core, std::string::npos);
  ASSERT_NE(index, std::string::npos);
  EXPECT_LT(core, index);
}

TEST(AssetPacker, StopsWhenTheOrderFileAndTheFolderDisagree) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* order;
    const char* message;
  };
  // Each case makes the packer fail: a missing or unlisted file, two hashed builds matching one
  // name, a seven-character hash, a dot inside the hash, a match outside /assets/, and a repeated
  // line.
  const Case cases[] = {
      {"a listed file the build lacks",
       {"index.html"},
       "/index.html\n/assets/display.otf\n",
       "no file of the folder is /assets/display.otf"},
      {"a file the order does not list",
       {"index.html", "assets/logo-12345678.svg"},
       "/index.html\n",
       "/assets/logo-12345678.svg is in the folder but not listed in"},
      {"two builds of one name",
       {"assets/index-12345678.js", "assets/index-87654321.js"},
       "/assets/index.js\n",
       "/assets/index.js (listed in"},
      {"a hash that is one character short",
       {"assets/index-1234567.js"},
       "/assets/index.js\n",
       "no file of the folder is /assets/index.js"},
      {"a hash with a character no build writes",
       {"assets/index-1234.678.js"},
       "/assets/index.js\n",
       "no file of the folder is /assets/index.js"},
      {"another folder's file of the same name",
       {"index-12345678.js"},
       "/assets/index.js\n",
       "no file of the folder is /assets/index.js"},
      {"one file listed twice",
       {"index.html"},
       "/index.html\n/index.html\n",
       "/index.html is listed twice in"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const Packed p = pack(dir, c.files, c.order);
    // Every failure must exit with status 1, name the problem in the output and write no table.
    EXPECT_EQ(p.status, 1) << c.name << ": " << p.output;
    EXPECT_NE(p.output.find(c.message), std::string::npos) << c.name << ": " << p.output;
    EXPECT_FALSE(fs::exists(dir / "table.cpp")) << c.name;
  }
}

}  // namespace
