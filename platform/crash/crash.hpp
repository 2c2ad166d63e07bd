// A small client of the Sentry envelope protocol: levelled messages, messages with
// extra fields, and reports of uncaught exceptions, sent by a background thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/base/result.hpp"

namespace qs::crash {

enum class Level { Debug, Info, Warning, Error, Fatal };

// The parts of "scheme://publickey@host[:port]/[path/]projectid".
struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::string host;  // as written, brackets kept for an IPv6 literal
  std::optional<std::uint16_t> port;
  std::string path;  // "" or "/some/path" without a trailing slash
  std::string project_id;

  // scheme://host[:port]/[path/]api/<projectid>/envelope/
  [[nodiscard]] std::string envelope_url() const;
};

// Either a parsed DSN or the reason it could not be parsed. The reason never repeats
// the DSN or any part of it, so it can be shown safely.
using DsnParse = Result<Dsn, std::string>;

DsnParse parse_dsn(std::string_view text);

struct Options {
  std::string dsn;      // where reports go: "scheme://publickey@host[:port]/[path/]projectid"
  std::string release;  // the release every report names, e.g. "app@1.2.3"; none when empty
  // How long closing the client (and reporting an uncaught exception) may wait for
  // the ingest before what is left is dropped.
  std::chrono::milliseconds shutdown_timeout{2000};
};

class Client;

// Keeps the client live. Releasing it flushes the queued events within the shutdown
// time and stops the upload thread; later messages are dropped.
class [[nodiscard]] ClientGuard {
 public:
  ClientGuard() = default;
  ClientGuard(ClientGuard&& other) noexcept;
  ClientGuard& operator=(ClientGuard&& other) noexcept;
  ClientGuard(const ClientGuard&) = delete;
  ClientGuard& operator=(const ClientGuard&) = delete;
  ~ClientGuard();

 private:
  friend ClientGuard init(Options options);
  explicit ClientGuard(std::shared_ptr<Client> client);
  void close() noexcept;

  std::shared_ptr<Client> client_;
};

// Starts the client and installs the terminate handler that reports uncaught
// exceptions. Throws Panic("invalid value for DSN: <reason>") when the DSN cannot be
// parsed.
ClientGuard init(Options options);

using ExtraFields = std::vector<std::pair<std::string, std::string>>;

// Queue a message for the upload thread; never blocks on the network. Does nothing
// when no client is live.
void capture_message(std::string_view message, Level level) noexcept;
// The same, with extra fields that belong to this one message only.
void capture_message(std::string_view message, Level level, const ExtraFields& extra) noexcept;

// Reports an exception that escaped somewhere it could not end the program (a
// detached task): a fatal event, queued like any message.
void capture_panic(std::string_view message) noexcept;

// Reports an exception after which the process ends at once, without unwinding: sends
// the fatal event from the calling thread, then gives the queue what is left of the
// shutdown time. Does nothing when no client is live.
void report_panic_now(std::string_view message) noexcept;

}  // namespace qs::crash
