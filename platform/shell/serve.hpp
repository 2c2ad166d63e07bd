// Answers the web view's requests for the page at its local origin from the embedded asset table,
// and builds each document's security policy with the script hashes and fresh style nonces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/assets.hpp"

namespace qs::shell {

// Each occurrence in a document is replaced by a fresh nonce that the style directive allows.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QS_STYLE_NONCE__";

struct ServedAsset {
  std::string path;  // the table path that answered
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // documents only
};

using NonceSource = std::function<std::uint64_t()>;

// A random 64-bit number from the system's cryptographic generator.
std::uint64_t random_nonce();

// The content type that belongs to a path's extension.
std::string content_type_for(std::string_view path);

// `policy` with `sources` added to `directive`; a directive the policy lacks is appended, beginning
// with 'self'.
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources);

// Serves `request_path` ("" means "index.html"): the path itself, then path + ".html", then
// path + "/index.html", then "/index.html". Nothing only when none of them reads.
std::optional<ServedAsset> serve_asset(const assets::AssetTable& table,
                                       std::string_view request_path, std::string_view policy,
                                       const NonceSource& nonce = random_nonce);

}  // namespace qs::shell
