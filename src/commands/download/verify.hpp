// Comparing a file with the MD5 digest published next to it on the release file store.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/error.hpp"

namespace qs::download {

inline constexpr std::chrono::milliseconds kVerifyTimeout{15000};
inline constexpr std::size_t kHashBufferBytes = std::size_t{1} << 20;
// How much of the digest text's body is kept: far more than any digest line needs. The body is
// still read to its end (an error page of any length counts), within the check's deadline.
inline constexpr std::size_t kDigestTextKeptBytes = std::size_t{64} << 10;

struct VerifyOptions {
  // One deadline for the whole exchange of the digest text.
  std::chrono::milliseconds timeout = kVerifyTimeout;
  // Trusted certificates instead of the system store (tests use their own authority).
  std::string ca_file;
};

// The published digest taken from a digest text: its first white-space separated token (Unicode
// white space), cut before its first backslash, lower-cased. "" when the text has no token.
std::string expected_digest(std::string_view text);

// The file's MD5 as 32 lower-case hexadecimal characters, read through one 1 MiB buffer. Blocks:
// run it on the blocking pool.
Result<std::string, std::error_code> compute_file_md5(std::filesystem::path path);

// An HTTP client for one download step; a client that cannot be built is the download error
// "failed to build HTTP client: " with the client's text.
Outcome<http::Client> build_http_client(http::ClientOptions options);

// "Download verification failed — the file may be corrupted (expected {}, got {})".
std::string mismatch_text(std::string_view expected, std::string_view actual);

// Fetches the digest text at `md5_url`, hashes `path` on `pool` and compares the two. Removes,
// reports and emits nothing: that is for the callers.
rt::Task<Outcome<void>> verify_download(asio::thread_pool& pool, std::filesystem::path path,
                                        std::string md5_url, VerifyOptions options = {});

}  // namespace qs::download
