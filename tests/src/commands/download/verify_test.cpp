/*
 * Exercises the download check in three parts: `expected_digest` takes the first token of a
 * published digest text, `compute_file_md5` hashes a file in buffer-sized reads, and
 * `verify_download` fetches the digest text over HTTPS and compares it with the file's hash. The
 * fetch comes from a local release store, and the hashing runs on the runtime's blocking pool. The
 * `VerifyDownload` fixture gives every check the same runtime, the store's CA file and a
 * 100000-byte pattern file whose digest the test helper computes up front. The deadline cases
 * point at a file that does not exist, so an Io error instead of an Http one would show the file
 * had been hashed.
 */
#include "src/commands/download/verify.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fixtures/block_on.hpp"
#include "release_store.hpp"

using namespace std::chrono_literals;
using qs::testing::block_on;

namespace {

// One row of the `expected_digest` table: `name` labels a failing row, `text` is the published
// digest text and `expected` is the token that must come out of it.
struct DigestCase {
  const char* name;
  std::string text;
  std::string expected;
};

// The rows show that a token ends at ASCII or multi-byte white space and at a backslash. So `d +
// "\\n"` yields `d`, while a text that starts with a backslash yields an empty token. Lower-casing
// reaches beyond ASCII, and a text with no token at all gives the empty string.
TEST(ExpectedDigest, TakesTheFirstTokenBeforeABackslashLowerCased) {
  const std::string d = "0123456789abcdef0123456789abcdef";
  const DigestCase cases[] = {
      {"plain", d, d},
      {"upper_case", "0123456789ABCDEF0123456789ABCDEF", d},
      {"with_file_name", d + "  QS_LatestVersion_WIN.exe\n", d},
      {"leading_blank_lines", "\n\n   \t" + d + "\n", d},
      {"literal_backslash_n", d + "\\n", d},
      {"unicode_space_separates", "\xE3\x80\x80" + d + "\xE2\x80\xA8rest", d},
      {"unicode_lower_case",
       "\xC3\x84"
       "B",
       "\xC3\xA4"
       "b"},
      {"empty", "", ""},
      {"only_white_space", " \r\n\t ", ""},
      {"leading_backslash", "\\" + d + "  name", ""},
  };
  // The row name is streamed into each expectation because one test checks every row, and a
  // failure must say which row broke.
  for (const auto& c : cases)
    EXPECT_EQ(qs::download::expected_digest(c.text), c.expected) << c.name;
}

// The length 3 * kHashBufferBytes + 17 forces three full reads and a 17-byte tail, so a hash that
// dropped or repeated the last partial buffer would differ from `md5_hex` of the whole string. A
// missing path must fail with ENOENT rather than hash nothing.
TEST(ComputeFileMd5, HashesAFileLargerThanItsBuffer) {
  qs::testing::TempDir dir;
  const std::string bytes = qs::testing::pattern_bytes(3 * qs::download::kHashBufferBytes + 17);
  qs::testing::write_file(dir / "big", bytes);
  auto md5 = qs::download::compute_file_md5(dir / "big");
  ASSERT_TRUE(md5.ok());
  EXPECT_EQ(md5.value(), qs::testing::md5_hex(bytes));
  auto missing = qs::download::compute_file_md5(dir / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().value(), ENOENT);
}

// Each test publishes a digest text on the store and calls `verify`, which runs `verify_download`
// to completion through `block_on`. The file to check is written into the store's folder.
class VerifyDownload : public ::testing::Test {
 protected:
  qs::Outcome<void> verify(const std::filesystem::path& file, const std::string& md5_path,
                           std::chrono::milliseconds timeout = qs::download::kVerifyTimeout) {
    // The store's own CA file is passed so that the HTTPS fetch from the local store can be
    // verified. The timeout stays at `kVerifyTimeout` except in the deadline tests.
    qs::download::VerifyOptions options{timeout, store.ca().ca_file()};
    return block_on(runtime, qs::download::verify_download(runtime.blocking_pool(), file,
                                                           store.url(md5_path), options));
  }
  qs::rt::Runtime runtime{2, 2};
  qs::testing::ReleaseStore store;
  const std::string content = qs::testing::pattern_bytes(100000);
  // Computed by the test helper, not by `compute_file_md5`, so the expected side of each
  // comparison does not come from the code under test.
  const std::string digest = qs::testing::md5_hex(content);
};

// Every row must pass: lower- or upper-case hex, a trailing file name, leading CRLF blank lines,
// and a UTF-16 text made of two leading marker bytes followed by each digit and a zero byte.
TEST_F(VerifyDownload, AcceptsThePublishedDigestInItsUsualForms) {
  qs::testing::write_file(store.dir() / "pkg", content);
  std::string upper = digest;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::pair<const char*, std::string> texts[] = {
      {"/lower", digest},
      {"/upper", upper},
      {"/named", digest + "  QS_LatestVersion_WIN.exe\n"},
      {"/blank_lines", "\r\n\r\n  " + digest + "\r\n"},
      {"/utf16", std::string("\xFF\xFE", 2) +
                     [&] {
                       std::string w;
                       // `std::string{ch, '\0'}` is a two-character string, so each ASCII digit
                       // becomes two bytes, the second of them zero.
                       for (char ch : digest) w += std::string{ch, '\0'};
                       return w;
                     }()},
  };
  for (const auto& [path, text] : texts) {
    store.file(path, text, "text/plain");
    auto outcome = verify(store.dir() / "pkg", path);
    // `error().display()` is only evaluated when the outcome failed, since the conditional picks
    // "" for a success.
    EXPECT_TRUE(outcome.ok()) << path << ": " << (outcome ? "" : outcome.error().display());
  }
}

// The mismatch message names the published token first and the computed digest second. For the
// empty text the expected part is empty, so the message reads "(expected , got …)".
TEST_F(VerifyDownload, ADifferentDigestIsAMismatchNamingBoth) {
  qs::testing::write_file(store.dir() / "pkg", content);
  const std::pair<const char*, std::string> texts[] = {
      {"/other", "ffffffffffffffffffffffffffffffff"},
      {"/empty", ""},
  };
  for (const auto& [path, published] : texts) {
    store.file(path, published, "text/plain");
    auto outcome = verify(store.dir() / "pkg", path);
    ASSERT_FALSE(outcome.ok()) << path;
    EXPECT_EQ(outcome.error().display(),
              "Download error: Download verification failed \xE2\x80\x94 the file may be "
              "corrupted (expected " +
                  published + ", got " + digest + ")");
  }
  // An error page of the store is a digest text like any other.
  auto not_found = verify(store.dir() / "pkg", "/no-such-digest");
  ASSERT_FALSE(not_found.ok());
  // The store's not-found page starts with the token "not", and `mismatch_text` is expected to
  // build the same message that the loop above spells out in full.
  EXPECT_EQ(not_found.error().display(),
            "Download error: " + qs::download::mismatch_text("not", digest));
}

// An empty file gives no data to read at all, yet its digest must still match. The trailing
// newline of the published text is dropped by the first-token rule.
TEST_F(VerifyDownload, AnEmptyFileMatchesTheDigestOfNoInput) {
  qs::testing::write_file(store.dir() / "empty", "");
  store.file("/empty.md5", "d41d8cd98f00b204e9800998ecf8427e\n");
  EXPECT_TRUE(verify(store.dir() / "empty", "/empty.md5").ok());
}

TEST_F(VerifyDownload, AMissingFileIsAnIoError) {
  store.file("/pkg.md5", digest);
  auto outcome = verify(store.dir() / "absent", "/pkg.md5");
  ASSERT_FALSE(outcome.ok());
  // The text carries the OS message and errno 2, which shows the fetch succeeded and the failure
  // came from opening the file.
  EXPECT_EQ(outcome.error().display(), "IO error: No such file or directory (os error 2)");
}

TEST_F(VerifyDownload, ADigestTextSlowerThanTheDeadlineIsAnHttpErrorAndNothingIsHashed) {
  // The text is held back until the check has ended (or a guard far beyond its deadline).
  std::promise<void> ended;
  // The handler blocks on a shared future until the test sets the promise after `verify` returns,
  // so the text arrives only after the 300 ms deadline. The 60 s wait only bounds a handler whose
  // promise is never set.
  store.on("/slow.md5", [d = digest, held = ended.get_future().share()](const httplib::Request&,
                                                                        httplib::Response& res) {
    (void)held.wait_for(60s);
    res.set_content(d, "text/plain");
  });
  // The file does not exist: had it been hashed, the error would be the Io one.
  auto outcome = verify(store.dir() / "absent", "/slow.md5", 300ms);
  // Setting the promise releases the handler thread so the store can stop. It must come after
  // `verify`, or the text could arrive in time.
  ended.set_value();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), qs::InstallerError::Kind::Http);
  EXPECT_TRUE(outcome.error().display().starts_with("HTTP error: ")) << outcome.error().display();
}

// All three texts begin with the digest: a 404 HTML page of 8 << 10 = 8192 filler bytes, a body of
// 1 << 20 = 1048576 extra bytes, and 300 << 10 = 307200 spaces sent chunked. Neither the 404
// status nor the length may stop the check.
TEST_F(VerifyDownload, ADigestTextOfAnyLengthThatEndsCountsByItsFirstToken) {
  qs::testing::write_file(store.dir() / "pkg", content);
  // An error page of 8 KiB whose first token is the digest, one that states a length far beyond
  // what is kept, and one sent in chunks without a stated length.
  store.on("/page.md5", [d = digest](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(d + "\n<html>" + std::string(8 << 10, 'p') + "</html>\n", "text/html");
  });
  store.file("/long.md5", digest + "  " + std::string(std::size_t{1} << 20, 'x'), "text/plain");
  store.chunked_file("/chunked.md5", digest + std::string(300 << 10, ' '), 6, 10ms);
  for (const char* path : {"/page.md5", "/long.md5", "/chunked.md5"}) {
    SCOPED_TRACE(path);
    auto outcome = verify(store.dir() / "pkg", path);
    EXPECT_TRUE(outcome.ok()) << outcome.error().display();
  }
}

TEST_F(VerifyDownload, AnEndlessDigestTextEndsAtTheDeadlineAndNothingIsHashed) {
  store.on("/endless.md5", [d = digest](const httplib::Request&, httplib::Response& res) {
    // The provider writes the digest at offset 0 and then 64 KiB blocks of 'f' forever, so the
    // body never ends. The check must give up at its 1500 ms deadline with an Http error that
    // mentions the timeout.
    res.set_chunked_content_provider("text/plain", [d](size_t offset, httplib::DataSink& sink) {
      // `static` builds the 64 KiB block once and keeps it across every call of the provider.
      static const std::string block(64 << 10, 'f');
      if (offset == 0) return sink.write(d.data(), d.size());
      return sink.write(block.data(), block.size());
    });
  });
  // The file does not exist: had it been hashed, the error would be the Io one.
  auto outcome = verify(store.dir() / "absent", "/endless.md5", 1500ms);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), qs::InstallerError::Kind::Http);
  EXPECT_TRUE(outcome.error().display().starts_with("HTTP error: ")) << outcome.error().display();
  EXPECT_NE(outcome.error().display().find("timed out"), std::string::npos)
      << outcome.error().display();
}

// The fetch to port 1 on the loopback address is expected to fail to connect, and that must
// surface as an Http error. The 1 s timeout keeps the test short if it hangs instead.
TEST_F(VerifyDownload, AnUnreachableStoreIsAnHttpError) {
  qs::download::VerifyOptions options{1s, store.ca().ca_file()};
  auto outcome =
      block_on(runtime, qs::download::verify_download(runtime.blocking_pool(), store.dir() / "x",
                                                      "https://127.0.0.1:1/none.md5", options));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), qs::InstallerError::Kind::Http);
}

}  // namespace
