#include "platform/crash/transport.hpp"

#include <algorithm>

#include "platform/http/curl.hpp"

namespace qs::crash::detail {
namespace {

// A connection that has not been set up in this time will not be set up at all.
constexpr std::chrono::milliseconds kConnectTimeout{5000};
// How often a running transfer looks at its abort flag.
constexpr int kAbortPollMs = 50;

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

void init_transport() { curl::global_init(); }

void post_envelope(const Endpoint& endpoint, const std::string& body,
                   std::chrono::milliseconds timeout, const std::atomic<bool>* abort) noexcept {
  if (timeout <= std::chrono::milliseconds::zero()) return;

  curl::Easy easy = curl::make_easy();
  curl::Multi multi(curl_multi_init());
  if (!easy || !multi) return;

  curl_slist* raw_headers = curl_slist_append(nullptr, endpoint.auth_header.c_str());
  if (raw_headers)
    raw_headers = curl_slist_append(raw_headers, "Content-Type: application/x-sentry-envelope");
  curl::List headers(raw_headers);
  if (!headers) return;

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, endpoint.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(timeout, kConnectTimeout).count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));

  // The multi interface lets the transfer be abandoned promptly when the client
  // closes, instead of running on to its own timeout.
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return;
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) break;
    if (abort && abort->load()) break;
    if (curl_multi_poll(multi.get(), nullptr, 0, kAbortPollMs, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi.get(), h);
}

}  // namespace qs::crash::detail
