// The HTTP client's errors: a closed set of codes (after cpp-httplib's Error), with libcurl's own
// description where it gave one. `text()` is the one place where an error becomes the client's
// text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qs::http {

enum class ErrorCode {
  Setup,             // the client or the request could not be prepared
  Connection,        // no connection: refused, unreachable, name not resolved
  Tls,               // the TLS handshake or the peer's certificate failed
  Timeout,           // the connect or whole-exchange deadline passed
  TooManyRedirects,  // more redirects than allowed
  Protocol,          // the peer's answer is not HTTP this client can read
  Transfer,          // any other failure of the exchange
  Stalled,           // no byte arrived for the stall limit
  BodyTooLarge,      // the body is longer than the caller's bound
  NoResponse,        // the exchange ended without a response
  Unsuccessful,      // the final answer's status is not a success, for a caller that needs one
};

class Error {
 public:
  Error(ErrorCode code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  static Error stalled(std::chrono::milliseconds limit);
  static Error body_too_large(std::uint64_t limit);

  ErrorCode code() const { return code_; }
  // The client's text for this error.
  std::string text() const;
  // The same text, for callers that carry errors as text.
  operator std::string() const { return text(); }  // implicit by design

 private:
  ErrorCode code_;
  std::string detail_;
  std::uint64_t amount_ = 0;
};

// The text of a transfer given up by the stall limit.
std::string stall_error_text(std::chrono::milliseconds limit);

}  // namespace qs::http
