/*
 * Checks a downloaded file against a published MD5. verify_download fetches the digest text over
 * HTTP, expected_digest takes its first token in lower case, and compute_file_md5 hashes the file
 * on the blocking pool. Any difference becomes a download error that carries both digests.
 * build_http_client turns a failure to build the client into the installer's error type, and the
 * transfer uses it as well.
 */
#include "src/commands/download/verify.hpp"

#include <locale.h>
#include <wctype.h>

#include "platform/base/utf8.hpp"
#include "platform/crypto/md5.hpp"
#include "platform/http/client.hpp"
#include "platform/text/unicode.hpp"
#include "src/files.hpp"

namespace qs::download {
namespace {

constexpr std::string_view kChecksumTaskFailed = "checksum task failed: ";

// Unicode lower-case mapping through the C library's UTF-8 locale; ASCII alone without it.
char32_t to_lower(char32_t c) {
  // Created once, on the first call, and kept for the life of the process; when C.UTF-8 is
  // unavailable, newlocale gives null and the branch below leaves the character unchanged.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // ASCII goes through the mapper that needs no locale, so hex digits are lowered the same way
  // either way.
  if (c < 0x80) return text::ascii_lower(c);
  if (!utf8) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

std::string expected_digest(std::string_view digest_text) {
  std::size_t i = 0;
  // Starting at the end makes an empty or all-white-space text yield an empty token.
  std::size_t token_start = digest_text.size();
  while (i < digest_text.size()) {
    const std::size_t at = i;
    // next_code_point advances i past the character, so `at` keeps the byte where the token
    // begins.
    if (!text::is_white_space(utf8::next_code_point(digest_text, i))) {
      token_start = at;
      break;
    }
  }
  std::string out;
  i = token_start;
  while (i < digest_text.size()) {
    const char32_t c = utf8::next_code_point(digest_text, i);
    // The token ends at white space or a backslash, so "ABC123  setup.exe" gives "abc123".
    if (text::is_white_space(c) || c == U'\\') break;
    utf8::append(out, to_lower(c));
  }
  return out;
}

Result<std::string, std::error_code> compute_file_md5(std::filesystem::path path) {
  // A link or a special file (a pipe would wait for a writer for ever) is never a package.
  crypto::Md5 md5;
  const std::error_code ec =
      read_file_to_end(path, kHashBufferBytes, [&md5](std::string_view piece) {
        md5.update(piece.data(), piece.size());
        return std::error_code();
      });
  if (ec) return err(ec);
  return md5.hex_digest();
}

Outcome<http::Client> build_http_client(http::ClientOptions options) {
  auto client = http::Client::build(std::move(options));
  if (!client)
    return err(InstallerError::download("failed to build HTTP client: " + client.error().text()));
  return std::move(client).value();
}

std::string mismatch_text(std::string_view expected, std::string_view actual) {
  std::string s = "Download verification failed \xE2\x80\x94 the file may be corrupted (expected ";
  s += expected;
  s += ", got ";
  s += actual;
  s += ")";
  return s;
}

rt::Task<Outcome<void>> verify_download(asio::thread_pool& pool, std::filesystem::path path,
                                        std::string md5_url, VerifyOptions options) {
  http::ClientOptions client_options;
  // Only a total deadline applies here, taken from the verify options, unlike the transfer's
  // connect and stall timeouts.
  client_options.total_timeout = options.timeout;
  client_options.ca_file = options.ca_file;
  QS_CO_TRY(client, build_http_client(std::move(client_options)));

  // Any status: the body of an error page is taken as the digest text too, however long it is.
  auto text =
      co_await client.get_text(md5_url, kDigestTextKeptBytes, http::BeyondBound::KeepPrefix);
  if (!text) co_return err(InstallerError::http(text.error().text()));
  // The digest comes from a prefix of at most kDigestTextKeptBytes of the response.
  const std::string expected = expected_digest(text.value());

  // The path is copied into the job, which runs on a pool thread.
  auto hash_file = [p = path] { return compute_file_md5(p); };
  auto job = co_await rt::spawn_blocking(pool, std::move(hash_file));
  if (!job.ok())
    co_return err(
        InstallerError::download(std::string(kChecksumTaskFailed) + job.error().description));
  auto& actual = job.value();
  // A file that could not be read keeps its system error instead of getting the mismatch text.
  if (!actual) co_return err(InstallerError::from_error_code(actual.error()));
  // An exact comparison; only the expected side has been lowered here.
  if (actual.value() != expected)
    co_return err(InstallerError::download(mismatch_text(expected, actual.value())));
  co_return Outcome<void>();
}

}  // namespace qs::download
