#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/http/text.hpp"

namespace qs::http {
namespace {

// libcurl's own read buffer; larger than its default so that a fast transfer takes fewer calls.
constexpr long kCurlBufferBytes = 128L << 10;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<std::uint64_t> parse_length(std::string_view v) {
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace

std::string stall_error_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
  return "transfer stalled: no data received for " + amount;
}

namespace detail {

// What the transfer thread and the reading coroutine share for one request.
struct Transfer {
  CURL* easy = nullptr;
  ClientOptions options;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The head of the response being received (transfer thread only).
  struct Parsing {
    int status = 0;
    bool has_location = false;
    bool chunked = false;
    std::optional<std::uint64_t> length;
    std::string type;
  } parsing;

  // Time of the last byte from the network, for the stall limit.
  std::atomic<rt::Clock::rep> last_activity{0};

  std::mutex m;
  std::condition_variable space;  // the transfer thread waits here while the hand-off is full
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  ResponseHead head;
  bool head_ready = false;
  bool finished = false;
  bool abandoned = false;
  bool stalled = false;
  std::optional<std::string> error;
  std::function<void()> wake;  // set while the reader waits

  void touch() { last_activity.store(rt::Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

  // Wakes a waiting reader; called with the lock held, releases it. The wake-up is posted with
  // the lock still held: the reader takes the lock once it resumes, so it cannot go on (and its
  // owner cannot tear the executor down) while this thread is still inside the post.
  void wake_reader(std::unique_lock<std::mutex>& lock) {
    {
      auto w = std::move(wake);
      wake = nullptr;
      if (w) w();
    }
    lock.unlock();
  }

  void publish_head(ResponseHead h) {
    std::unique_lock lock(m);
    if (head_ready) return;
    head = std::move(h);
    head_ready = true;
    wake_reader(lock);
  }

  ResponseHead head_from_info() {
    ResponseHead h;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    h.status = static_cast<int>(code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) h.content_length = static_cast<std::uint64_t>(length);
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type) h.content_type = type;
    return h;
  }
};

}  // namespace detail

namespace {

using detail::Transfer;

// One header line of any response in the exchange. The head of the final response is handed
// to the reader at its blank line; interim (1xx) responses and redirects that libcurl follows
// are skipped.
size_t on_header(char* data, size_t size, size_t nitems, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * nitems;
  t->touch();
  const std::string_view line = trim(std::string_view(data, len));
  auto& p = t->parsing;
  if (starts_with_ci(line, "http/")) {
    p = {};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int code = 0;
      const auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), code);
      p.status = code;
    }
    return len;
  }
  if (line.empty()) {
    if (p.status == 0) return len;  // trailers, or lines after the head was taken
    const bool interim = p.status >= 100 && p.status < 200;
    const bool followed = p.status >= 300 && p.status < 400 && p.has_location;
    if (!interim && !followed) {
      ResponseHead h;
      h.status = p.status;
      if (!p.chunked) h.content_length = p.length;
      h.content_type = p.type;
      t->publish_head(std::move(h));
    }
    p = {};
    return len;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  const auto name = line.substr(0, colon);
  const auto value = trim(line.substr(colon + 1));
  if (starts_with_ci(name, "content-length") && name.size() == 14) {
    p.length = parse_length(value);
  } else if (starts_with_ci(name, "content-type") && name.size() == 12) {
    p.type = std::string(value);
  } else if (starts_with_ci(name, "location") && name.size() == 8) {
    p.has_location = !value.empty();
  } else if (starts_with_ci(name, "transfer-encoding") && name.size() == 17) {
    p.chunked = value.find("chunked") != std::string_view::npos;
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * nmemb;
  t->touch();
  {
    std::lock_guard lock(t->m);
    const bool need_head = !t->head_ready;
    if (need_head) {
      // A response without a blank line after its head (an HTTP/0.9 answer, for example).
      t->head = t->head_from_info();
      t->head_ready = true;
    }
  }
  std::unique_lock lock(t->m);
  t->space.wait(lock, [t] { return t->abandoned || t->buffered < t->options.max_buffered_bytes; });
  if (t->abandoned) return 0;
  if (!t->chunks.empty() && t->chunks.back().size() + len <= kChunkBytes) {
    t->chunks.back().append(data, len);
  } else {
    t->chunks.emplace_back(data, len);
  }
  t->buffered += len;
  t->touch();
  t->wake_reader(lock);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  std::lock_guard lock(t->m);
  if (t->abandoned) return 1;
  if (t->options.stall_timeout) {
    const auto last = rt::Clock::time_point(rt::Clock::duration(t->last_activity.load(std::memory_order_relaxed)));
    if (rt::Clock::now() - last > *t->options.stall_timeout) {
      t->stalled = true;
      return 1;
    }
  }
  return 0;
}

void run_transfer(const std::shared_ptr<Transfer>& t) {
  t->touch();
  const CURLcode rc = curl_easy_perform(t->easy);
  std::optional<std::string> error;
  std::optional<ResponseHead> late_head;
  {
    std::lock_guard lock(t->m);
    if (rc != CURLE_OK) {
      if (t->stalled) {
        error = stall_error_text(*t->options.stall_timeout);
      } else if (t->errbuf[0] != '\0') {
        error = std::string(trim(t->errbuf));
      } else {
        error = curl_easy_strerror(rc);
      }
    } else if (!t->head_ready) {
      late_head = t->head_from_info();
    }
  }
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  std::unique_lock lock(t->m);
  if (late_head) {
    t->head = std::move(*late_head);
    t->head_ready = true;
  }
  t->error = std::move(error);
  t->finished = true;
  t->wake_reader(lock);
}

// Suspends the calling coroutine until `ready` holds under the transfer's lock.
template <class Pred>
rt::Task<void> wait_until(Transfer& t, Pred ready) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    bool done = false;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&t, &ready, &done, ex](auto handler) {
          std::unique_lock lock(t.m);
          if (ready()) {
            done = true;
            lock.unlock();
            asio::post(ex, std::move(handler));
            return;
          }
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          t.wake = [h, ex] { asio::post(ex, std::move(*h)); };
        },
        asio::use_awaitable);
    if (done) co_return;
    std::lock_guard lock(t.m);
    if (ready()) co_return;
  }
}

}  // namespace

struct Client::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

Client::Client(ClientOptions options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client, std::string> Client::build(ClientOptions options) {
  global_init_once();
  auto handle = std::make_unique<Handle>();
  handle->easy = curl_easy_init();
  if (!handle->easy) return err(std::string("could not create a libcurl handle"));
  CURL* h = handle->easy;
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, options.max_redirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, kCurlBufferBytes);
  if (options.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  if (options.total_timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  if (!options.ca_file.empty()) {
    set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (rc != CURLE_OK) return err(std::string(curl_easy_strerror(rc)));
  return Client(std::move(options), std::move(handle));
}

rt::Task<Result<Response, std::string>> Client::get(std::string url) const {
  auto t = std::make_shared<Transfer>();
  t->options = options_;
  t->easy = curl_easy_duphandle(handle_->easy);
  if (!t->easy) co_return err(std::string("could not create a libcurl handle"));
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(t->easy, opt, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, t->errbuf);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, t.get());
  if (rc != CURLE_OK) {
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    co_return err(std::string(curl_easy_strerror(rc)));
  }
  try {
    std::thread([t] { run_transfer(t); }).detach();
  } catch (const std::system_error& e) {
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    co_return err(std::string(e.what()));
  }
  co_await wait_until(*t, [&] { return t->head_ready || t->finished; });
  ResponseHead head;
  std::string error;
  {
    std::lock_guard lock(t->m);
    if (t->head_ready) {
      head = t->head;
    } else {
      error = t->error.value_or("the transfer ended without a response");
    }
  }
  if (!error.empty()) co_return err(std::move(error));
  co_return Response(std::move(t), std::move(head));
}

Response::~Response() {
  if (!transfer_) return;
  {
    std::lock_guard lock(transfer_->m);
    transfer_->abandoned = true;
    transfer_->chunks.clear();
    transfer_->buffered = 0;
    transfer_->wake = nullptr;
  }
  transfer_->space.notify_all();
}

rt::Task<Result<std::optional<std::string>, std::string>> Response::next_chunk() {
  auto& t = *transfer_;
  co_await wait_until(t, [&] { return !t.chunks.empty() || t.finished; });
  std::unique_lock lock(t.m);
  if (!t.chunks.empty()) {
    std::string chunk = std::move(t.chunks.front());
    t.chunks.pop_front();
    t.buffered -= chunk.size();
    lock.unlock();
    t.space.notify_one();
    co_return std::optional<std::string>(std::move(chunk));
  }
  if (t.error) co_return err(std::string(*t.error));
  co_return std::optional<std::string>();
}

rt::Task<Result<std::string, std::string>> Response::text() {
  std::string body;
  for (;;) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return err(std::move(chunk.error()));
    if (!chunk.value()) break;
    body += *chunk.value();
  }
  co_return decode_text(body, head_.content_type);
}

}  // namespace qs::http
