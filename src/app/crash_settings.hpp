// The crash-report client's settings of this program: the build's DSN and the release name.
#pragma once

#include <string>

#include "platform/crash/crash.hpp"

namespace qs::app {

// "qs-rudu-installer@1.0.3": the package name, "@" and the version, formatted once per process.
const std::string& release_name();

// The client's options at start-up: the DSN setting and the release name, all else at the
// client's defaults.
crash::Options crash_options();

}  // namespace qs::app
