// How command bodies send a message to the crash-report service: one function type, which the
// program fills with the crash-report client and tests with their own recorder.
#pragma once

#include <functional>
#include <string_view>

#include "platform/crash/crash.hpp"

namespace qs {

// Sends a levelled message with the extra fields that belong to it alone (often none).
using CrashReporter = std::function<void(std::string_view message, crash::Level level,
                                         const crash::ExtraFields& extra)>;

// The program's reporter: the crash-report client.
inline void report_to_crash_client(std::string_view message, crash::Level level,
                                   const crash::ExtraFields& extra) {
  crash::capture_message(message, level, extra);
}

}  // namespace qs
