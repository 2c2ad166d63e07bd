/*
 * Builds the answer to a request at the local origin. serve_asset tries a fixed list of table
 * paths and takes the content type from the extension of the path that answered. For HTML it then
 * rewrites the policy with add_policy_sources, first adding the table's script hashes to
 * script-src and then one fresh nonce per style placeholder to style-src. Nonces come from the
 * NonceSource, by default random_nonce, which throws instead of returning when the generator
 * fails.
 */
#include "platform/shell/serve.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/crypto/random.hpp"
#include "platform/text/unicode.hpp"

namespace qs::shell {

std::uint64_t random_nonce() {
  std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
  if (!crypto::random_bytes(bytes)) {
    // A guessable nonce would defeat the policy; serving no document is the safer failure.
    throw std::runtime_error("the random generator failed");
  }
  std::uint64_t n = 0;
  std::memcpy(&n, bytes.data(), sizeof n);
  return n;
}

std::string content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Kind, 16> kKinds{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".otf", "font/otf"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  // The first matching entry wins, and the match is case-sensitive, so "a.PNG" falls through to
  // application/octet-stream. ".js" cannot catch "x.json", since that path does not end in ".js".
  for (const Kind& k : kKinds) {
    if (path.ends_with(k.extension)) return std::string(k.type);
  }
  return "application/octet-stream";
}

std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources) {
  std::string out;
  bool found = false;
  std::size_t at = 0;
  // The "<=" also visits the tail after the last ';'. After that tail, at is size + 1 and the loop
  // ends. Empty parts are skipped, so "a;;b " becomes "a; b".
  while (at <= policy.size()) {
    std::size_t semi = policy.find(';', at);
    if (semi == std::string_view::npos) semi = policy.size();
    std::string_view part = text::trim_ascii_white_space(policy.substr(at, semi - at));
    at = semi + 1;
    if (part.empty()) continue;
    if (!out.empty()) out += "; ";
    out += part;
    // The directive name is the trimmed part up to its first space. Only the first directive with
    // that name receives the sources; a repeat is copied unchanged.
    const std::string_view name = part.substr(0, part.find(' '));
    if (name == directive && !found) {
      found = true;
      for (const std::string& s : sources) {
        out += ' ';
        out += s;
      }
    }
  }
  // Example: policy "default-src 'self'", directive "script-src" and source "'nonce-7'" give
  // "default-src 'self'; script-src 'self' 'nonce-7'".
  if (!found) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += " 'self'";
    for (const std::string& s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::optional<ServedAsset> serve_asset(const assets::AssetTable& table,
                                       std::string_view request_path, std::string_view policy,
                                       const NonceSource& nonce) {
  // Every path gains a leading slash, so "app" is tried as "/app", "/app.html", "/app/index.html"
  // and lastly "/index.html". The last try means an unknown path is answered with the index
  // document.
  std::string path = request_path.empty() ? std::string("index.html") : std::string(request_path);
  if (path.front() != '/') path.insert(path.begin(), '/');

  ServedAsset served;
  std::optional<std::string> body;
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    body = table.read(candidate);
    if (body) {
      served.path = candidate;
      break;
    }
  }
  if (!body) return std::nullopt;
  served.body = std::move(*body);
  served.content_type = content_type_for(served.path);

  // This follows the path that answered, so a request answered by the /index.html fallback also
  // gets a policy.
  if (served.path.ends_with(".html")) {
    std::string csp = add_policy_sources(policy, "script-src", table.policy_hashes(served.path));
    std::vector<std::string> nonces;
    std::size_t at = 0;
    // Searching resumes after the inserted digits, so the same place is never matched twice. Two
    // placeholders give two different nonces and two 'nonce-…' sources.
    while ((at = served.body.find(kStyleNoncePlaceholder, at)) != std::string::npos) {
      const std::string n = std::to_string(nonce());
      served.body.replace(at, kStyleNoncePlaceholder.size(), n);
      at += n.size();
      nonces.push_back("'nonce-" + n + "'");
    }
    // Without placeholders, style-src stays as the policy had it and is not created.
    if (!nonces.empty()) csp = add_policy_sources(csp, "style-src", nonces);
    served.content_security_policy = std::move(csp);
  }
  return served;
}

}  // namespace qs::shell
