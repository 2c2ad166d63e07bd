/*
 * Builds the crash client's options from the build settings; the release name is formatted on
 * first use and shared afterwards.
 */
#include "src/app/crash_settings.hpp"

#include "qs_settings.hpp"

namespace qs::app {

const std::string& release_name() {
  static const std::string name = std::string(settings::kPackageName) + "@" + settings::kVersion;
  return name;
}

crash::Options crash_options() {
  return crash::Options{.dsn = settings::kSentryDsn, .release = release_name()};
}

}  // namespace qs::app
