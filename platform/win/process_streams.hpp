// The two output streams of a running child, read to their end while its end is awaited, and
// given a grace after that end (for output that a program it started keeps open). Shared by the
// two halves of the process layer, each with its own kind of stream (a POSIX descriptor, a
// Windows pipe handle). Everything here is touched only on the run's strand.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/runtime/runtime.hpp"
#include "platform/win/process.hpp"

namespace qs::win::detail {

template <class Stream>
struct OutputStreams {
  OutputStreams(const rt::Executor& ex, typename Stream::native_handle_type out_end,
                typename Stream::native_handle_type err_end)
      : out(ex, out_end), err(ex, err_end), drain_timer(ex) {}

  Stream out;
  Stream err;
  asio::steady_timer drain_timer;
  bool streams_done = false;
  std::error_code read_error;
};

// Reads `stream` to its end (end of file, a broken pipe, or the cancel of the grace); the first
// other failure of either stream is kept in `failure`.
template <class Stream>
rt::Task<void> read_to_end(Stream& stream, std::string& into, std::error_code& failure) {
  std::array<char, 64 * 1024> buf;
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(
        asio::buffer(buf), asio::experimental::as_tuple(asio::use_awaitable));
    into.append(buf.data(), n);
    if (ec == asio::error::eof || ec == asio::error::broken_pipe ||
        ec == asio::error::operation_aborted)
      co_return;
    if (ec) {
      if (!failure) failure = ec;
      co_return;
    }
  }
}

// Reads both streams together, so that a child filling one of them cannot stall.
template <class Stream>
rt::Task<void> read_streams(OutputStreams<Stream>& s, ProcessOutput& out) {
  using namespace asio::experimental::awaitable_operators;
  co_await (read_to_end(s.out, out.stdout_bytes, s.read_error) &&
            read_to_end(s.err, out.stderr_bytes, s.read_error));
  s.streams_done = true;
  s.drain_timer.cancel();
}

// Once the child has ended: waits up to `grace` for both streams to reach their end, then stops
// reading them; what arrived by then is kept.
template <class Stream>
rt::Task<void> drain_after_end(OutputStreams<Stream>& s, std::chrono::milliseconds grace) {
  if (s.streams_done) co_return;
  s.drain_timer.expires_after(grace);
  co_await s.drain_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (!s.streams_done) {
    std::error_code ignored;
    s.out.cancel(ignored);
    s.err.cancel(ignored);
  }
}

}  // namespace qs::win::detail
