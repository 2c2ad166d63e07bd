#include "platform/http/client.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <future>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "platform/http/curl.hpp"
#include "platform/http/text.hpp"
#include "platform/text/unicode.hpp"

namespace qs::http {
namespace {

// libcurl's own read buffer; larger than its default so that a fast transfer takes fewer calls.
// No piece of the body that libcurl hands over is larger.
constexpr long kCurlBufferBytes = 128L << 10;
static_assert(static_cast<std::size_t>(kCurlBufferBytes) <= kChunkBytes);

constexpr const char* kNoHandle = "could not create a libcurl handle";

// The largest body length libcurl holds (a signed 64-bit count); it reads a longer stated length
// as no length at all and takes whatever arrives before the connection closes.
constexpr std::uint64_t kMaxContentLength = std::numeric_limits<std::int64_t>::max();

std::optional<std::uint64_t> parse_length(std::string_view v) {
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Why the client cannot take a stated body length (its Content-Length field lines joined), if it
// cannot. Only one run of decimal digits is a length. libcurl reads the field more loosely: it
// takes the number at the start of the value and ignores the rest ("10, 10" reads as 10, "0x10" as
// 0), accepts a sign, keeps the last of several field lines, and reads a number it cannot hold as
// no length at all, so that the body runs until the connection closes. Such a response is refused
// rather than framed by a reading the client does not share. A list of identical values, which
// HTTP lets a recipient either take as one or refuse, is refused as well: a length counts only when
// it is stated once.
std::optional<std::string> unreadable_length(std::string_view v) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
    return "response length \"" + std::string(v) + "\" is not a decimal number of bytes";
  if (const auto n = parse_length(v); !n || *n > kMaxContentLength)
    return "response length " + std::string(v) + " is more than the client can read (at most " +
           std::to_string(kMaxContentLength) + " bytes)";
  return std::nullopt;
}

// libcurl gathers each header line of a response whole before it hands it on, in a buffer of
// CURL_MAX_HTTP_HEADER bytes that keeps one for a terminating zero: the longest line it takes, line
// end included, is one byte shorter. A longer line fails the transfer with CURLE_OUT_OF_MEMORY and
// no text of its own, although memory never ran short.
constexpr std::size_t kLongestHeaderLine = CURL_MAX_HTTP_HEADER - 1;

std::string header_too_large_text() {
  return "response header too large for the client (at most " + std::to_string(kLongestHeaderLine) +
         " bytes)";
}

ErrorCode code_of(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return ErrorCode::Connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ErrorCode::Tls;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCode::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorCode::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorCode::Setup;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorCode::Protocol;
    default:
      return ErrorCode::Transfer;
  }
}

Error setup_error(CURLcode rc) { return Error(ErrorCode::Setup, curl_easy_strerror(rc)); }

}  // namespace

namespace detail {

// What the transfer thread hands the reader, in this order: the head, pieces of the body, then
// the end or the error that ended the exchange (also before a head).
struct End {};
using Message = std::variant<ResponseHead, std::string, End, Error>;
using Channel = asio::experimental::concurrent_channel<void(asio::error_code, Message)>;

// One request. The sends of the transfer thread complete on the system executor, so that thread
// never waits on the program's workers, only on the reader taking what it sent.
struct Transfer {
  explicit Transfer(const ClientOptions& o)
      : options(o),
        channel(asio::system_executor(),
                std::max<std::size_t>(1, o.max_buffered_bytes / kCurlBufferBytes)) {}

  ClientOptions options;
  Channel channel;
  curl::Easy easy;
  char errbuf[CURL_ERROR_SIZE] = {};
  // Set by the reader's side when it gives the response up.
  std::atomic<bool> abandoned{false};

  // Reader only: a message taken from the channel but not handed on yet.
  std::optional<Message> held;
  // Reader only: the exchange has ended, with this error or none; later reads answer the same.
  bool ended = false;
  std::optional<Error> ended_with;

  // Transfer thread only.
  bool head_sent = false;
  // Within a head: its first line has come and its blank line not yet. libcurl hands each line
  // over whole, so this is as far as the client can see into a line still arriving.
  bool in_head = false;
  bool stalled = false;
  bool refused = false;  // the head was answered with an error instead
  rt::Clock::time_point last_activity = rt::Clock::now();

  void touch() { last_activity = rt::Clock::now(); }

  // Hands one message to the reader, waiting while the channel is full. False once the reader
  // has given the response up. Transfer thread only.
  bool send(Message m) {
    if (abandoned.load()) return false;
    // Room in the channel, or a reader waiting: handed over without a wait. A refused try
    // leaves `m` as it was.
    if (channel.try_send(asio::error_code{}, std::move(m))) {
      touch();
      return !abandoned.load();
    }
    std::promise<asio::error_code> sent;
    auto outcome = sent.get_future();
    // NOLINTNEXTLINE(bugprone-use-after-move): the refused try_send above did not take `m`.
    channel.async_send(asio::error_code{}, std::move(m),
                       [&sent](asio::error_code ec) { sent.set_value(ec); });
    // A reader that gave up before this send began waiting has cancelled nothing: end it here.
    if (abandoned.load()) channel.cancel();
    const asio::error_code ec = outcome.get();
    touch();
    return !ec && !abandoned.load();
  }

  // Gives the response up from the reader's side: a send waiting for room ends at once, later
  // sends are refused.
  void abandon() {
    abandoned.store(true);
    channel.cancel();
  }

  // The first field line `name` of the head libcurl has just read.
  std::optional<std::string> header(const char* name) { return header_line(name, 0); }

  // Every field line `name` of that head, joined with ", " as HTTP combines repeated fields.
  std::optional<std::string> header_lines(const char* name) {
    std::optional<std::string> value = header_line(name, 0);
    if (!value) return value;
    for (std::size_t i = 1; auto next = header_line(name, i); ++i) *value += ", " + *next;
    return value;
  }

  // Field line `name` number `index` (from 0) of that head, without its surrounding white space.
  std::optional<std::string> header_line(const char* name, std::size_t index) {
    curl_header* h = nullptr;
    if (curl_easy_header(easy.get(), name, index, CURLH_HEADER, -1, &h) != CURLHE_OK || !h)
      return std::nullopt;
    return std::string(text::trim_ascii_white_space(h->value));
  }

  // The Content-Length of the response whose header block libcurl has just read, unless it has a
  // Transfer-Encoding field. Any transfer coding overrides the length, whatever it names (chunked,
  // identity, gzip, or nothing at all): libcurl then frames the body by its chunks or reads it
  // until the connection closes, so the stated length is not the length of the body.
  std::optional<std::string> stated_length() {
    if (header("Transfer-Encoding")) return std::nullopt;
    return header_lines("Content-Length");
  }

  // The head of the response whose header block libcurl has just read.
  ResponseHead current_head() {
    ResponseHead head;
    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    if (auto length = stated_length()) head.content_length = parse_length(*length);
    head.content_type = header("Content-Type").value_or("");
    return head;
  }

  // Hands the head on, or instead the error of a body length that the client cannot take; false
  // when the transfer is to stop.
  bool send_head() {
    head_sent = true;
    const auto length = stated_length();
    if (auto why = length ? unreadable_length(*length) : std::nullopt) {
      refused = true;
      send(Error(ErrorCode::Protocol, std::move(*why)));
      return false;
    }
    return send(current_head());
  }
};

}  // namespace detail

namespace {

using detail::Transfer;

// One header line of any response in the exchange. The head of the final response goes to the
// reader at its blank line; interim (1xx) responses and redirects that libcurl follows are skipped.
size_t on_header(char* data, size_t size, size_t nitems, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * nitems;
  t->touch();
  if (t->head_sent) return len;
  t->in_head = !text::trim_ascii_white_space(std::string_view(data, len)).empty();
  if (t->in_head) return len;
  long code = 0;
  curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &code);
  const bool interim = code >= 100 && code < 200;
  const bool followed = code >= 300 && code < 400 && t->header("Location").value_or("") != "";
  if (code == 0 || interim || followed) return len;
  return t->send_head() ? len : 0;
}

size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * nmemb;
  t->touch();
  // A response without a blank line after its head (an HTTP/0.9 answer, for example).
  if (!t->head_sent && !t->send_head()) return 0;
  return t->send(std::string(data, len)) ? len : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abandoned.load()) return 1;
  if (t->options.stall_timeout && rt::Clock::now() - t->last_activity > *t->options.stall_timeout) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

void run_transfer(const std::shared_ptr<Transfer>& t) {
  t->touch();
  const CURLcode rc = curl_easy_perform(t->easy.get());
  if (t->abandoned.load() || t->refused) return;
  if (rc != CURLE_OK) {
    if (t->stalled) {
      t->send(Error::stalled(*t->options.stall_timeout));
    } else if (rc == CURLE_OUT_OF_MEMORY && t->in_head) {
      // Between a head's first line and its end, libcurl's out of memory is its line buffer
      // refusing a header line too long for it. An allocation that truly fails there reads the
      // same to the client, which cannot see the line; before an answer and after its head the
      // error keeps libcurl's text.
      t->send(Error(ErrorCode::Protocol, header_too_large_text()));
    } else {
      const std::string_view described = text::trim_ascii_white_space(t->errbuf);
      t->send(
          Error(code_of(rc), described.empty() ? curl_easy_strerror(rc) : std::string(described)));
    }
    return;
  }
  if (!t->head_sent && !t->send_head()) return;
  t->send(detail::End{});
}

// The next message from the transfer thread; a cancelled wait is the end of the exchange.
rt::Task<detail::Message> receive(detail::Channel& channel) {
  auto [ec, message] =
      co_await channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ErrorCode::Transfer, ec.message());
  co_return std::move(message);
}

}  // namespace

struct Client::Handle {
  curl::Easy easy;
};

Client::Client(ClientOptions options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client, Error> Client::build(ClientOptions options) {
  auto handle = std::make_unique<Handle>();
  handle->easy = curl::make_easy();
  if (!handle->easy) return err(Error(ErrorCode::Setup, kNoHandle));
  CURL* h = handle->easy.get();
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
  if (options.connect_timeout)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  if (options.total_timeout)
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  if (!options.ca_file.empty()) {
    set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (rc != CURLE_OK) return err(setup_error(rc));
  return Client(std::move(options), std::move(handle));
}

rt::Task<Result<Response, Error>> Client::get(std::string url) const {
  auto t = std::make_shared<Transfer>(options_);
  t->easy.reset(curl_easy_duphandle(handle_->easy.get()));
  if (!t->easy) co_return err(Error(ErrorCode::Setup, kNoHandle));
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(t->easy.get(), opt, value);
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
  if (rc != CURLE_OK) co_return err(setup_error(rc));
  try {
    std::thread([t] { run_transfer(t); }).detach();
  } catch (const std::system_error& e) {
    co_return err(Error(ErrorCode::Setup, e.what()));
  }
  auto first = co_await receive(t->channel);
  if (auto* head = std::get_if<ResponseHead>(&first))
    co_return Response(std::move(t), std::move(*head));
  t->abandon();
  if (auto* error = std::get_if<Error>(&first)) co_return err(std::move(*error));
  co_return err(Error(ErrorCode::NoResponse, {}));
}

rt::Task<Result<std::string, Error>> Client::get_text(std::string url,
                                                      std::optional<std::size_t> max_bytes,
                                                      BeyondBound beyond) const {
  QS_CO_TRY(response, co_await get(std::move(url)));
  co_return co_await response.text(max_bytes, beyond);
}

Response::~Response() {
  if (transfer_) transfer_->abandon();
}

namespace {

// Appends to `piece` what the channel holds already, up to kChunkBytes in all, so that a reader
// that fell behind takes larger pieces. A message that does not fit is kept for the next read.
void take_waiting_pieces(Transfer& t, std::string& piece) {
  while (piece.size() < kChunkBytes) {
    std::optional<detail::Message> more;
    auto take = [&more](asio::error_code ec, detail::Message m) {
      if (!ec) more = std::move(m);
    };
    if (!t.channel.try_receive(take) || !more) return;
    const auto* next = std::get_if<std::string>(&*more);
    if (!next || piece.size() + next->size() > kChunkBytes) {
      t.held = std::move(more);
      return;
    }
    piece += *next;
  }
}

}  // namespace

rt::Task<Result<std::optional<std::string>, Error>> Response::next_chunk() {
  Transfer& t = *transfer_;
  if (!t.ended) {
    std::optional<detail::Message> held = std::exchange(t.held, std::nullopt);
    detail::Message message = detail::End{};
    if (held) {
      message = std::move(*held);
    } else {
      message = co_await receive(t.channel);
    }
    if (auto* piece = std::get_if<std::string>(&message)) {
      take_waiting_pieces(t, *piece);
      co_return std::optional<std::string>(std::move(*piece));
    }
    t.ended = true;
    if (auto* error = std::get_if<Error>(&message)) t.ended_with = std::move(*error);
  }
  if (t.ended_with) co_return err(Error(*t.ended_with));
  co_return std::optional<std::string>();
}

rt::Task<Result<std::string, Error>> Response::text(std::optional<std::size_t> max_bytes,
                                                    BeyondBound beyond) {
  const bool give_up = beyond == BeyondBound::GiveUp;
  if (give_up && max_bytes && head_.content_length && *head_.content_length > *max_bytes) {
    co_return err(Error::body_too_large(*max_bytes));
  }
  std::string body;
  for (;;) {
    QS_CO_TRY(chunk, co_await next_chunk());
    if (!chunk) break;
    if (max_bytes && body.size() + chunk->size() > *max_bytes) {
      if (give_up) co_return err(Error::body_too_large(*max_bytes));
      // The rest of the body is read and dropped: the exchange still has to end.
      body.append(*chunk, 0, *max_bytes - body.size());
      continue;
    }
    body += *chunk;
  }
  co_return decode_text(body, head_.content_type);
}

}  // namespace qs::http
