// An HTTP client for coroutines: one GET per request, redirects followed, proxies from the
// environment, TLS through OpenSSL, HTTP/1.1 and HTTP/2. Each request runs libcurl on a thread of
// its own; the head and the body reach the coroutine through a bounded channel, so a slow reader
// holds the transfer back instead of letting memory grow. Failures are `http::Error` values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.hpp"
#include "platform/http/error.hpp"
#include "platform/runtime/runtime.hpp"

namespace qs::http {

inline constexpr long kDefaultMaxRedirects = 10;
// How many body bytes may wait between the transfer thread and the reader.
inline constexpr std::size_t kDefaultMaxBufferedBytes = std::size_t{1} << 20;
// Pieces of the body are handed over in pieces of at most this size.
inline constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// No bound on the length of a body read as text.
inline constexpr std::optional<std::size_t> kUnboundedBody = std::nullopt;

// What a text read does with a body longer than its bound.
enum class BeyondBound {
  // Ends the read with BodyTooLarge as soon as the body is known to be longer (as stated or as it
  // arrives), without reading the rest.
  GiveUp,
  // Reads the body to its end (within the client's deadlines) and keeps only its first bytes, so
  // that memory stays bounded while every body that ends counts.
  KeepPrefix,
};

struct ClientOptions {
  // Time allowed to establish the connection; none leaves libcurl's default.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // One deadline for the whole exchange, from connecting to the last byte of the body.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Gives up when no byte arrives for this long while the reader is ready to take more.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // A PEM file of trusted certificates instead of the system store.
  std::string ca_file;
  long max_redirects = kDefaultMaxRedirects;
  std::size_t max_buffered_bytes = kDefaultMaxBufferedBytes;
};

// The head of the final response (after redirects).
struct ResponseHead {
  int status = 0;
  // The stated length of the body; none when the response does not state it exactly.
  std::optional<std::uint64_t> content_length;
  // The Content-Type value as sent, "" when absent.
  std::string content_type;
};

namespace detail {
struct Transfer;
}

class Response {
 public:
  Response(Response&&) noexcept = default;
  Response& operator=(Response&&) noexcept = default;
  // Abandons a transfer that has not finished; its thread ends on its own soon after.
  ~Response();

  const ResponseHead& head() const { return head_; }

  // The next piece of the body in arrival order, nothing at its end, or the client's error.
  rt::Task<Result<std::optional<std::string>, Error>> next_chunk();

  // The rest of the body, decoded as text by its Content-Type charset or byte-order mark. A body
  // longer than `max_bytes` is given up or cut to its first `max_bytes` bytes, as `beyond` says.
  rt::Task<Result<std::string, Error>> text(std::optional<std::size_t> max_bytes = kUnboundedBody,
                                            BeyondBound beyond = BeyondBound::GiveUp);

 private:
  friend class Client;
  Response(std::shared_ptr<detail::Transfer> t, ResponseHead head)
      : transfer_(std::move(t)), head_(std::move(head)) {}
  std::shared_ptr<detail::Transfer> transfer_;
  ResponseHead head_;
};

class Client {
 public:
  // Prepares a client with these options.
  static Result<Client, Error> build(ClientOptions options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends one GET for `url` (no body, no added headers) and waits for the head of the final
  // response. The coroutine never blocks its thread.
  rt::Task<Result<Response, Error>> get(std::string url) const;

  // One GET whose body is read whole as text (see Response::text); any status is taken.
  rt::Task<Result<std::string, Error>> get_text(
      std::string url, std::optional<std::size_t> max_bytes = kUnboundedBody,
      BeyondBound beyond = BeyondBound::GiveUp) const;

 private:
  struct Handle;
  Client(ClientOptions options, std::unique_ptr<Handle> handle);
  ClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace qs::http
