// The exception type for failures the program cannot go on from.
#pragma once

#include <stdexcept>

namespace qs {

// Thrown where the program cannot go on (an unparsable build setting, a thread that
// cannot be created). Nothing catches it: it ends in the terminate handler, which
// reports it when a crash client is live.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qs
