// DSN parsing. Error texts are fixed strings: a DSN carries the project's key, so no
// part of the input is ever copied into them.
#include <charconv>

#include "platform/crash/crash.hpp"

namespace qs::crash {
namespace {

DsnParse fail(const char* reason) { return err(std::string(reason)); }

}  // namespace

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap for
  // `const char* + std::string&&` (its insert-at-front inline).
  if (port) {
    url += ':';
    url += std::to_string(*port);
  }
  url += path;
  url += "/api/" + project_id + "/envelope/";
  return url;
}

DsnParse parse_dsn(std::string_view text) {
  Dsn dsn;

  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos)
    return fail("not an address (no \"://\" after a scheme)");
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "http" && dsn.scheme != "https")
    return fail("unsupported scheme (expected http or https)");
  std::string_view rest = text.substr(scheme_end + 3);

  if (rest.find_first_of("?#") != std::string_view::npos)
    return fail("unexpected query or fragment");

  // The key sits before the '@' of the authority; an old-style ":secret" after it is
  // allowed and ignored.
  const auto authority_end = rest.find('/');
  const auto at = rest.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos) return fail("missing public key");
  std::string_view user = rest.substr(0, at);
  user = user.substr(0, user.find(':'));
  if (user.empty()) return fail("missing public key");
  dsn.public_key = std::string(user);
  rest.remove_prefix(at + 1);

  const auto host_end = rest.find('/');
  if (host_end == std::string_view::npos) return fail("missing project id");
  std::string_view host_port = rest.substr(0, host_end);
  std::string_view host = host_port;
  std::string_view port;
  if (host_port.starts_with('[')) {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) return fail("unterminated IPv6 address");
    host = host_port.substr(0, close + 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid host");
      port = after.substr(1);
      if (port.empty()) return fail("invalid port");
    }
  } else if (const auto colon = host_port.find(':'); colon != std::string_view::npos) {
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
    if (port.empty()) return fail("invalid port");
  }
  if (host.empty() || host == "[]") return fail("missing host");
  dsn.host = std::string(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return fail("invalid port");
    }
    dsn.port = static_cast<std::uint16_t>(value);
  }

  // What follows the host is "/[path/]projectid"; the last segment is the project.
  const std::string_view path_and_project = rest.substr(host_end);
  const auto last_slash = path_and_project.rfind('/');
  const std::string_view project = path_and_project.substr(last_slash + 1);
  if (project.empty()) return fail("missing project id");
  dsn.project_id = std::string(project);
  dsn.path = std::string(path_and_project.substr(0, last_slash));

  return dsn;
}

}  // namespace qs::crash
