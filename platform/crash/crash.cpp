#include "platform/crash/crash.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/crash/transport.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/random.hpp"

namespace qs::crash {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr const char* kSdkName = "qs-crash";
constexpr const char* kSdkVersion = "1.0";
constexpr const char* kDefaultEnvironment = "production";
constexpr const char* kEnvironmentVariable = "SENTRY_ENVIRONMENT";
constexpr const char* kTerminateWithoutException = "terminate called without an active exception";
constexpr const char* kNonStandardException =
    "terminate called after throwing a non-standard exception";
// A message that waits on the upload thread longer than this is given up.
constexpr std::chrono::milliseconds kUploadTimeout{15000};
// Beyond this many waiting envelopes new messages are dropped, so a dead ingest
// cannot make the queue grow without end.
constexpr std::size_t kQueueCapacity = 100;

const char* level_name(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warning:
      return "warning";
    case Level::Error:
      return "error";
    case Level::Fatal:
      return "fatal";
  }
  return "error";
}

// 32 lower-case hex digits, a version-4 UUID without dashes.
std::string new_event_id() {
  unsigned char bytes[16] = {};
  if (!crypto::random_bytes(bytes)) {
    // Without a random id the ingest still takes the event; a clock-based one will do.
    const auto now = static_cast<unsigned long long>(
        std::chrono::system_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(now >> ((i % 8) * 8));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  return crypto::to_hex(bytes);
}

// RFC 3339 in UTC with milliseconds, e.g. "2024-05-01T12:00:00.123Z".
std::string rfc3339_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

}  // namespace

class Client {
 public:
  Client(const Dsn& dsn, std::string dsn_text, Options options)
      : endpoint_{dsn.envelope_url(),
                  "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=" + std::string(kSdkName) +
                      "/" + kSdkVersion + ", sentry_key=" + dsn.public_key},
        dsn_text_(std::move(dsn_text)),
        release_(std::move(options.release)),
        environment_(read_environment()),
        shutdown_timeout_(options.shutdown_timeout) {}

  ~Client() { stop(); }

  void start() {
    thread_ = std::thread([this] { upload_loop(); });
  }

  std::string envelope(std::string_view message, Level level, const ExtraFields* extra) const {
    const std::string event_id = new_event_id();
    Json event = {
        {"event_id", event_id},
        {"timestamp", rfc3339_now()},
        {"platform", "native"},
        {"level", level_name(level)},
        {"message", {{"formatted", std::string(message)}}},
    };
    if (!release_.empty()) event["release"] = release_;
    event["environment"] = environment_;
    if (extra && !extra->empty()) {
      Json fields = Json::object();
      for (const auto& [key, value] : *extra) fields[key] = value;
      event["extra"] = std::move(fields);
    }
    event["sdk"] = {{"name", kSdkName}, {"version", kSdkVersion}};

    // Invalid UTF-8 in a message must not lose the report: replace it.
    const std::string payload = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    const Json header = {{"event_id", event_id}, {"dsn", dsn_text_}, {"sent_at", rfc3339_now()}};
    const Json item = {{"type", "event"}, {"length", payload.size()}};
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
  }

  void enqueue(std::string body) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= kQueueCapacity) return;
      queue_.push_back(std::move(body));
      ++pending_;
    }
    wake_.notify_one();
  }

  // Waits until everything queued has been handed to the ingest, or the deadline.
  void flush(Clock::time_point deadline) {
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock lock(mutex_);
    idle_.wait_until(lock, deadline, [this] { return pending_ == 0; });
  }

  // Flushes within the shutdown time, then stops the upload thread; an upload still
  // running is abandoned.
  void close() {
    flush(Clock::now() + shutdown_timeout_);
    stop();
  }

  // The uncaught-exception path: the process is about to end, so the report goes out
  // from this thread at once, then the queue gets whatever time is left.
  void report_fatal_now(std::string_view message) {
    const auto deadline = Clock::now() + shutdown_timeout_;
    detail::post_envelope(endpoint_, envelope(message, Level::Fatal, nullptr), shutdown_timeout_,
                          nullptr);
    flush(deadline);
  }

 private:
  static std::string read_environment() {
    const char* value = std::getenv(kEnvironmentVariable);
    return value && *value ? value : kDefaultEnvironment;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      abort_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
  }

  void upload_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::string body = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      detail::post_envelope(endpoint_, body, kUploadTimeout, &abort_);
      lock.lock();
      --pending_;
      idle_.notify_all();
    }
  }

  const detail::Endpoint endpoint_;
  const std::string dsn_text_;
  const std::string release_;
  const std::string environment_;
  const std::chrono::milliseconds shutdown_timeout_;

  std::mutex mutex_;
  std::condition_variable wake_;  // the upload thread waits here for work or stop
  std::condition_variable idle_;  // flushers wait here for an empty queue
  std::deque<std::string> queue_;
  std::size_t pending_ = 0;  // queued plus the one being sent
  bool stopping_ = false;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

namespace {

// The live client, if any. Read by every capture and by the terminate handler, which
// may run on any thread, hence atomic rather than behind a lock.
std::atomic<std::shared_ptr<Client>> g_client;

std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_terminating{false};

[[noreturn]] void on_terminate() noexcept {
  // A second terminate (from inside this handler, or another thread at the same
  // time) must not report again or wait again.
  if (!g_terminating.exchange(true)) {
    try {
      if (const auto client = g_client.load()) {
        std::string message = kTerminateWithoutException;
        if (const auto current = std::current_exception()) {
          try {
            std::rethrow_exception(current);
          } catch (const std::exception& error) {
            message = error.what();
          } catch (...) {
            message = kNonStandardException;
          }
        }
        client->report_fatal_now(message);
      }
    } catch (...) {
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void capture(std::string_view message, Level level, const ExtraFields* extra) noexcept {
  try {
    if (const auto client = g_client.load())
      client->enqueue(client->envelope(message, level, extra));
  } catch (...) {
    // Reporting is best effort and must never take the program down.
  }
}

}  // namespace

ClientGuard::ClientGuard(std::shared_ptr<Client> client) : client_(std::move(client)) {}

ClientGuard::ClientGuard(ClientGuard&& other) noexcept : client_(std::move(other.client_)) {}

ClientGuard& ClientGuard::operator=(ClientGuard&& other) noexcept {
  if (this != &other) {
    close();
    client_ = std::move(other.client_);
  }
  return *this;
}

ClientGuard::~ClientGuard() { close(); }

void ClientGuard::close() noexcept {
  if (!client_) return;
  // Only the guard of the live client unhooks it; captures that still hold it finish
  // their enqueue, which the stopped client then ignores.
  std::shared_ptr<Client> expected = client_;
  g_client.compare_exchange_strong(expected, nullptr);
  try {
    client_->close();
  } catch (...) {
  }
  client_.reset();
}

ClientGuard init(Options options) {
  const DsnParse parsed = parse_dsn(options.dsn);
  if (!parsed) throw Panic("invalid value for DSN: " + parsed.error());

  detail::init_transport();
  std::string dsn_text = options.dsn;
  auto client = std::make_shared<Client>(parsed.value(), std::move(dsn_text), std::move(options));
  client->start();

  static std::once_flag handler_once;
  std::call_once(handler_once, [] { g_previous_terminate = std::set_terminate(on_terminate); });

  g_client.store(client);
  return ClientGuard(std::move(client));
}

void capture_message(std::string_view message, Level level) noexcept {
  capture(message, level, nullptr);
}

void capture_message(std::string_view message, Level level, const ExtraFields& extra) noexcept {
  capture(message, level, &extra);
}

void capture_panic(std::string_view message) noexcept { capture(message, Level::Fatal, nullptr); }

void report_panic_now(std::string_view message) noexcept {
  try {
    if (const auto client = g_client.load()) client->report_fatal_now(message);
  } catch (...) {
    // Reporting is best effort; the process ends either way.
  }
}

}  // namespace qs::crash
