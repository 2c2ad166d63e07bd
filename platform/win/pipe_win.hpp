// The Windows build: handles that close themselves, and the pipes that carry a child's output
// streams to the process layer (process_win.cpp).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/base/result.hpp"

namespace qs::win {

// Closes a handle when it goes out of scope, unless it was handed on.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() {
    if (h_) ::CloseHandle(h_);
  }
  OwnedHandle(OwnedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }

 private:
  HANDLE h_ = nullptr;
};

struct OutputPipe {
  OwnedHandle read;   // ours, overlapped
  OwnedHandle write;  // the child's
};

// How many names make_output_pipe tries before it answers the system's error.
inline constexpr int kPipeNameAttempts = 16;

// A name for a pipe of this process that no earlier call gave.
std::wstring next_pipe_name();

// A pipe whose reading end can be read with overlapped I/O (an anonymous pipe cannot), under a
// name from `next_name`. A name that another pipe holds already (ERROR_ACCESS_DENIED or
// ERROR_PIPE_BUSY) is replaced by the next one, kPipeNameAttempts names in all; then, and for any
// other failure, the system's error. Neither end is inheritable.
Result<OutputPipe, std::error_code> make_output_pipe(
    const std::function<std::wstring()>& next_name = next_pipe_name);

}  // namespace qs::win
