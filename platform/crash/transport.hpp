// The HTTP side of the client: one envelope, one POST. Internal to platform/crash.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace qs::crash::detail {

struct Endpoint {
  std::string url;          // the envelope endpoint
  std::string auth_header;  // the whole "X-Sentry-Auth: ..." line
};

// Must run once before the first post_envelope (curl's global state).
void init_transport();

// POSTs one envelope and waits for the answer, at most `timeout`, or until `abort`
// becomes true. Every failure is swallowed: the ingest's answer does not matter.
void post_envelope(const Endpoint& endpoint, const std::string& body,
                   std::chrono::milliseconds timeout, const std::atomic<bool>* abort) noexcept;

}  // namespace qs::crash::detail
