/*
 * Builds the text of client errors. Stall and size errors keep their number in amount_ and format
 * it only when text() is called; other errors carry their detail string as given.
 */
#include "platform/http/error.hpp"

namespace qs::http {
namespace {

constexpr const char* kNoResponse = "the transfer ended without a response";

}  // namespace

std::string stall_error_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Whole seconds read as seconds and other limits as milliseconds: 30000 gives "30 seconds", 1500
  // gives "1500 ms".
  std::string amount =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
  return "transfer stalled: no data received for " + amount;
}

Error Error::stalled(std::chrono::milliseconds limit) {
  Error e(ErrorCode::Stalled, {});
  e.amount_ = static_cast<std::uint64_t>(limit.count());
  return e;
}

Error Error::body_too_large(std::uint64_t limit) {
  Error e(ErrorCode::BodyTooLarge, {});
  e.amount_ = limit;
  return e;
}

std::string Error::text() const {
  switch (code_) {
    case ErrorCode::Stalled:
      return stall_error_text(
          std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(amount_)));
    case ErrorCode::BodyTooLarge:
      return "response body larger than " + std::to_string(amount_) + " bytes";
    case ErrorCode::NoResponse:
      // An empty detail falls back to the fixed no-response text.
      return detail_.empty() ? kNoResponse : detail_;
    default:
      return detail_;
  }
}

}  // namespace qs::http
