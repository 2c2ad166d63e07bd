// The installer's error type: four kinds, each shown as a fixed prefix and a text.
#pragma once

#include <string>
#include <system_error>

#include "platform/base/result.hpp"

namespace qs {

class InstallerError {
 public:
  enum class Kind { Download, Install, Io, Http };

  InstallerError() = default;

  static InstallerError download(std::string text) { return {Kind::Download, std::move(text)}; }
  static InstallerError install(std::string text) { return {Kind::Install, std::move(text)}; }
  static InstallerError http(std::string client_error) {
    return {Kind::Http, std::move(client_error)};
  }
  // An I/O error made by the program from a plain text ("background task failed").
  static InstallerError io_text(std::string text) { return {Kind::Io, std::move(text)}; }
  // An I/O error of the operating system, shown as its message and " (os error N)".
  static InstallerError from_error_code(const std::error_code& ec);

  Kind kind() const { return kind_; }
  // The kind's own text: for Io and Http the carried error's display text.
  const std::string& text() const { return text_; }
  // What the page receives: the kind's prefix followed by the text.
  std::string display() const;

 private:
  InstallerError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_ = Kind::Io;
  std::string text_;
};

// The system's message for an OS error code followed by " (os error N)".
std::string os_error_display(int code);
// The same for a std::error_code; codes of other categories show their own message only.
std::string os_error_display(const std::error_code& ec);

// The text of a lost blocking-pool job of a file operation.
inline constexpr const char* kBackgroundTaskFailed = "background task failed";

template <class T>
using Outcome = Result<T, InstallerError>;

}  // namespace qs
