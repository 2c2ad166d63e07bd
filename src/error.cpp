/*
 * Turns OS error codes into display text and gives each InstallerError kind its prefix;
 * from_error_code always yields an Io error.
 */
#include "src/error.hpp"

#include "platform/win/os_error.hpp"

namespace qs {

std::string os_error_display(int code) { return win::os_error_display(code); }

std::string os_error_display(const std::error_code& ec) {
  // Only system and generic codes carry an OS number to show; any other category keeps its own
  // message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_display(ec.value());
  }
  return ec.message();
}

InstallerError InstallerError::from_error_code(const std::error_code& ec) {
  return {Kind::Io, os_error_display(ec)};
}

std::string InstallerError::display() const {
  switch (kind_) {
    case Kind::Download:
      return "Download error: " + text_;
    case Kind::Install:
      return "Install error: " + text_;
    case Kind::Io:
      return "IO error: " + text_;
    case Kind::Http:
      return "HTTP error: " + text_;
  }
  // Reached only for a kind outside the four enumerators, which then shows its bare text.
  return text_;
}

}  // namespace qs
