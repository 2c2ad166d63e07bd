// The application's version as major, minor and patch numbers: what the application reads from its
// version text and the shell reports to an automation session.
#pragma once

namespace qs::shell {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  bool operator==(const Version&) const = default;
};

}  // namespace qs::shell
