#include "platform/crash/crash.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "fake_ingest.hpp"

extern char** environ;

namespace qs::crash {
namespace {

using testing::FakeIngest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::regex kRfc3339Utc(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z)");
const std::regex kEventId("[0-9a-f]{32}");
// The release the clients of these tests name, in the program's own form.
constexpr const char* kRelease = "qs-rudu-installer@1.0.3";

Options options_for(const FakeIngest& ingest,
                    std::chrono::milliseconds shutdown = std::chrono::seconds(10)) {
  return Options{.dsn = ingest.dsn(), .release = kRelease, .shutdown_timeout = shutdown};
}

// The ingest always listens on 127.0.0.1; keep a proxy from the environment out of it.
class CrashClient : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NO_PROXY", "127.0.0.1", 1); }
};

// ---------------------------------------------------------------- DSN

struct ValidDsn {
  const char* text;
  const char* scheme;
  const char* host;
  std::optional<std::uint16_t> port;
  const char* project;
  const char* envelope_url;
};

void PrintTo(const ValidDsn& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ParsesDsn : public ::testing::TestWithParam<ValidDsn> {};

TEST_P(ParsesDsn, intoItsPartsAndEnvelopeEndpoint) {
  const ValidDsn& c = GetParam();
  const DsnParse parsed = parse_dsn(c.text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().scheme, c.scheme);
  EXPECT_EQ(parsed.value().public_key, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(parsed.value().host, c.host);
  EXPECT_EQ(parsed.value().port, c.port);
  EXPECT_EQ(parsed.value().project_id, c.project);
  EXPECT_EQ(parsed.value().envelope_url(), c.envelope_url);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParsesDsn,
    ::testing::Values(
        ValidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example/1", "https",
                 "ingest.example", std::nullopt, "1", "https://ingest.example/api/1/envelope/"},
        ValidDsn{"http://0123456789abcdef0123456789abcdef@127.0.0.1:9000/42", "http", "127.0.0.1",
                 9000, "42", "http://127.0.0.1:9000/api/42/envelope/"},
        ValidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example/relay/sentry/7", "https",
                 "ingest.example", std::nullopt, "7",
                 "https://ingest.example/relay/sentry/api/7/envelope/"},
        ValidDsn{"https://0123456789abcdef0123456789abcdef:oldsecret@ingest.example:8443/3",
                 "https", "ingest.example", 8443, "3",
                 "https://ingest.example:8443/api/3/envelope/"},
        ValidDsn{"http://0123456789abcdef0123456789abcdef@[::1]:9000/5", "http", "[::1]", 9000, "5",
                 "http://[::1]:9000/api/5/envelope/"},
        ValidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example:65535/6", "https",
                 "ingest.example", 65535, "6", "https://ingest.example:65535/api/6/envelope/"}));

struct InvalidDsn {
  const char* text;
  const char* reason;  // part of the error text
};

void PrintTo(const InvalidDsn& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class RejectsDsn : public ::testing::TestWithParam<InvalidDsn> {};

TEST_P(RejectsDsn, withAReasonThatDoesNotRepeatIt) {
  const InvalidDsn& c = GetParam();
  const DsnParse parsed = parse_dsn(c.text);
  ASSERT_FALSE(parsed);
  EXPECT_THAT(parsed.error(), HasSubstr(c.reason));
  if (*c.text) {
    EXPECT_THAT(parsed.error(), Not(HasSubstr(c.text)));
  }
  EXPECT_THAT(parsed.error(), Not(HasSubstr("0123456789abcdef")));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RejectsDsn,
    ::testing::Values(
        InvalidDsn{"https://ingest.example/1", "public key"},
        InvalidDsn{"https://@ingest.example/1", "public key"},
        InvalidDsn{"https://:secret@ingest.example/1", "public key"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example", "project id"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example/", "project id"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example/relay/", "project id"},
        InvalidDsn{"ftp://0123456789abcdef0123456789abcdef@ingest.example/1", "scheme"},
        InvalidDsn{"0123456789abcdef0123456789abcdef@ingest.example/1", "://"},
        InvalidDsn{"", "://"}, InvalidDsn{"https://0123456789abcdef0123456789abcdef@/1", "host"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example:65536/1", "port"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example:99999/1", "port"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example:x1/1", "port"},
        InvalidDsn{"https://0123456789abcdef0123456789abcdef@ingest.example/1?x=1", "query"}));

TEST_F(CrashClient, initWithAnUnparsableDsnPanicsWithoutNamingIt) {
  const std::string dsn = "ftp://0123456789abcdef0123456789abcdef@ingest.example/1";
  try {
    auto guard = init({.dsn = dsn, .release = kRelease});
    FAIL() << "init accepted an unparsable DSN";
  } catch (const Panic& panic) {
    EXPECT_THAT(panic.what(), StartsWith("invalid value for DSN"));
    EXPECT_THAT(panic.what(), HasSubstr(parse_dsn(dsn).error()));
    EXPECT_THAT(panic.what(), Not(HasSubstr("0123456789abcdef")));
  }
}

// ---------------------------------------------------------------- messages

TEST_F(CrashClient, sendsAMessageAsAnEnvelopeTheIngestCanRead) {
  FakeIngest ingest;
  {
    auto guard = init(options_for(ingest));
    capture_message("docs download failed: timed out", Level::Error);
  }
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  const auto& e = envelopes[0];

  EXPECT_EQ(e.path, "/api/42/envelope/");
  EXPECT_EQ(e.auth, "Sentry sentry_version=7, sentry_client=qs-crash/1.0, sentry_key=" +
                        std::string(testing::kPublicKey));
  EXPECT_EQ(e.content_type, "application/x-sentry-envelope");

  ASSERT_TRUE(e.header.is_object()) << e.body;
  EXPECT_EQ(e.header["dsn"], ingest.dsn());
  EXPECT_TRUE(std::regex_match(e.header["sent_at"].get<std::string>(), kRfc3339Utc)) << e.header;
  ASSERT_TRUE(e.item.is_object()) << e.body;
  EXPECT_EQ(e.item["type"], "event");
  EXPECT_EQ(e.item["length"], e.payload.size());
  // Header line, item line, then exactly `length` bytes of payload and a line end.
  EXPECT_TRUE(e.body.ends_with("\n" + e.payload + "\n")) << e.body;
  EXPECT_EQ(std::count(e.body.begin(), e.body.end(), '\n') -
                std::count(e.payload.begin(), e.payload.end(), '\n'),
            3);

  ASSERT_TRUE(e.event.is_object()) << e.body;
  const std::string id = e.event["event_id"];
  EXPECT_TRUE(std::regex_match(id, kEventId)) << id;
  EXPECT_EQ(e.header["event_id"], id);
  EXPECT_TRUE(std::regex_match(e.event["timestamp"].get<std::string>(), kRfc3339Utc)) << e.event;
  EXPECT_EQ(e.event["platform"], "native");
  EXPECT_EQ(e.event["level"], "error");
  EXPECT_EQ(e.message(), "docs download failed: timed out");
  EXPECT_EQ(e.event["release"], "qs-rudu-installer@1.0.3");
  EXPECT_EQ(e.event["sdk"], (nlohmann::json{{"name", "qs-crash"}, {"version", "1.0"}}));
  EXPECT_FALSE(e.event.contains("extra"));
}

TEST_F(CrashClient, givesEveryLevelItsNameAndEveryEventItsOwnId) {
  FakeIngest ingest;
  const std::vector<std::pair<Level, std::string>> levels = {{Level::Debug, "debug"},
                                                             {Level::Info, "info"},
                                                             {Level::Warning, "warning"},
                                                             {Level::Error, "error"},
                                                             {Level::Fatal, "fatal"}};
  {
    auto guard = init(options_for(ingest));
    for (const auto& [level, name] : levels) capture_message(name, level);
    capture_panic("task panicked: vector::_M_range_check");
  }
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), levels.size() + 1);
  std::set<std::string> ids;
  for (const auto& e : envelopes) {
    ids.insert(e.event.value("event_id", ""));
    if (e.message() == "task panicked: vector::_M_range_check") {
      EXPECT_EQ(e.event["level"], "fatal");
    } else {
      EXPECT_EQ(e.event["level"], e.message());
    }
  }
  EXPECT_EQ(ids.size(), envelopes.size());
}

struct EnvironmentCase {
  const char* variable;  // nullptr: unset
  const char* expected;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
  *out << (c.variable ? '"' + std::string(c.variable) + '"' : std::string("unset"));
}

class CrashEnvironment : public CrashClient, public ::testing::WithParamInterface<EnvironmentCase> {
 protected:
  void SetUp() override {
    CrashClient::SetUp();
    if (const char* old = std::getenv("SENTRY_ENVIRONMENT")) saved_ = old;
  }
  void TearDown() override {
    if (saved_)
      setenv("SENTRY_ENVIRONMENT", saved_->c_str(), 1);
    else
      unsetenv("SENTRY_ENVIRONMENT");
  }
  std::optional<std::string> saved_;
};

TEST_P(CrashEnvironment, comesFromSentryEnvironmentOrIsProduction) {
  if (GetParam().variable)
    setenv("SENTRY_ENVIRONMENT", GetParam().variable, 1);
  else
    unsetenv("SENTRY_ENVIRONMENT");

  FakeIngest ingest;
  {
    auto guard = init(options_for(ingest));
    capture_message("hello", Level::Info);
  }
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].event["environment"], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Variable, CrashEnvironment,
                         ::testing::Values(EnvironmentCase{"staging", "staging"},
                                           EnvironmentCase{nullptr, "production"},
                                           EnvironmentCase{"", "production"}));

TEST_F(CrashClient, extraFieldsBelongOnlyToTheMessageThatHadThem) {
  FakeIngest ingest;
  {
    auto guard = init(options_for(ingest));
    capture_message("exe installer failed (exit code -1): oops", Level::Error,
                    {{"installer_log", "line one\nline two"}, {"exit_code", "-1"}});
    capture_message("installer failed: package not found", Level::Error);
  }
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 2u);
  for (const auto& e : envelopes) {
    if (e.message().starts_with("exe installer failed")) {
      EXPECT_EQ(e.event["extra"],
                (nlohmann::json{{"installer_log", "line one\nline two"}, {"exit_code", "-1"}}));
    } else {
      EXPECT_EQ(e.message(), "installer failed: package not found");
      EXPECT_FALSE(e.event.contains("extra")) << e.event;
    }
  }
}

// ---------------------------------------------------------------- upload thread and shutdown

TEST_F(CrashClient, capturingDoesNotWaitForTheIngest) {
  // The ingest holds each request until the capturing call has returned. A capture
  // that sent on its own thread would hold the request itself and be seen doing so.
  std::atomic<bool> capture_returned{false};
  std::atomic<bool> sent_before_return{false};
  FakeIngest ingest([&](const httplib::Request&) {
    for (int i = 0; i < 6000 && !capture_returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!capture_returned) sent_before_return = true;
  });
  {
    auto guard = init(options_for(ingest));
    capture_message("does not block", Level::Warning);
    capture_returned = true;
  }
  ASSERT_EQ(ingest.envelopes().size(), 1u);
  EXPECT_FALSE(sent_before_return);
}

TEST_F(CrashClient, releasingTheGuardFlushesWhatWasJustQueued) {
  FakeIngest ingest;
  constexpr int kMessages = 25;
  std::optional<ClientGuard> held;
  {
    auto guard = init(options_for(ingest));
    held.emplace(std::move(guard));
  }  // The moved-from guard ends here and must leave the client running.
  for (int i = 0; i < kMessages; ++i) capture_message("queued " + std::to_string(i), Level::Info);
  held.reset();

  // No waiting: everything must already be there when the release returns.
  const auto envelopes = ingest.envelopes();
  std::set<std::string> messages;
  for (const auto& e : envelopes) messages.insert(e.message());
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(envelopes.size(), static_cast<std::size_t>(kMessages));
}

TEST_F(CrashClient, messagesWithoutALiveClientAreDropped) {
  FakeIngest ingest;
  capture_message("before any client", Level::Error);
  { auto guard = init(options_for(ingest)); }
  capture_message("after the client closed", Level::Error, {{"k", "v"}});
  capture_panic("after the client closed");
  {
    auto guard = init(options_for(ingest));
    capture_message("while live", Level::Error);
  }
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].message(), "while live");
}

TEST_F(CrashClient, capturesRacingTheReleaseAreSafe) {
  FakeIngest ingest;
  constexpr auto kShutdown = std::chrono::seconds(2);
  std::atomic<bool> done{false};
  std::atomic<bool> released{false};
  std::atomic<int> captures_after_release{0};
  auto guard = std::make_optional(init(options_for(ingest, kShutdown)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!done) {
        if (released) {
          capture_message("after the release", Level::Debug);
          ++captures_after_release;
        } else {
          capture_message("racing", Level::Debug);
        }
      }
    });
  }
  // The captures reach the ingest while the client is live...
  ASSERT_FALSE(ingest.wait_for(1).empty());
  const auto release_started = std::chrono::steady_clock::now();
  guard.reset();
  const auto release_took = std::chrono::steady_clock::now() - release_started;
  released = true;
  // ...and go on racing after the release, which drops them.
  while (captures_after_release < 1000) std::this_thread::yield();
  done = true;
  for (auto& thread : threads) thread.join();
  // The release waits no longer than its shutdown time for the queue (and then for the one
  // upload it stops).
  EXPECT_LT(release_took, kShutdown + std::chrono::seconds(3));

  // A later client's message arrives after anything the first one could still have sent.
  const std::size_t before_later = ingest.envelopes().size();
  {
    auto later = init(options_for(ingest));
    capture_message("later client", Level::Error);
  }
  bool later_arrived = false;
  for (const auto& e : ingest.wait_for(before_later + 1)) {
    EXPECT_NE(e.message(), "after the release");
    later_arrived = later_arrived || e.message() == "later client";
  }
  EXPECT_TRUE(later_arrived);
}

// A socket that listens but never accepts: connections succeed, requests are never
// answered, like an ingest that has stopped responding.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  // Whether a connection waits to be accepted.
  bool has_waiting_connection() const {
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
  }
  std::string dsn() const {
    return "http://" + std::string(testing::kPublicKey) + "@127.0.0.1:" + std::to_string(port_) +
           "/42";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(CrashClient, anIngestThatNeverAnswersDoesNotHoldUpTheRelease) {
  SilentListener listener;
  constexpr auto kShutdown = std::chrono::milliseconds(200);
  const auto release_started = [&] {
    auto guard = init({.dsn = listener.dsn(), .release = kRelease, .shutdown_timeout = kShutdown});
    for (int i = 0; i < 5; ++i) capture_message("nobody listens", Level::Error);
    return std::chrono::steady_clock::now();
  }();  // the guard is released here
  const auto release_took = std::chrono::steady_clock::now() - release_started;
  // The client did reach the ingest, which held its upload...
  EXPECT_TRUE(listener.has_waiting_connection());
  // ...and the release gave up on it after its shutdown time, sooner than the 15 s an upload may
  // take by itself (the bound leaves a loaded machine most of the difference).
  EXPECT_LT(release_took, std::chrono::seconds(12));
}

// ---------------------------------------------------------------- uncaught exceptions

struct ChildCase {
  const char* mode;
  std::set<std::pair<std::string, std::string>> reports;  // (level, message)
  int exit_code;                                          // -1: killed by SIGABRT
};

void PrintTo(const ChildCase& c, std::ostream* out) { *out << c.mode; }

class UncaughtInChild : public CrashClient, public ::testing::WithParamInterface<ChildCase> {};

int run_child(const std::string& dsn, const char* mode) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The default terminate handler prints to stderr; keep the test log readable.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = QS_CRASH_CHILD_PATH;
  std::vector<char*> argv = {path.data(), const_cast<char*>(dsn.c_str()), const_cast<char*>(mode),
                             nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -100;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -101;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGABRT ? -1 : -102;
  return WEXITSTATUS(status);
}

TEST_P(UncaughtInChild, isReportedAsFatalBeforeTheProcessEnds) {
  // Answering the child's ordinary messages slowly keeps them queued behind one
  // another when the exception hits, so they arrive only if the terminate handler
  // waits for the queue before the process ends.
  FakeIngest ingest([](const httplib::Request& request) {
    if (request.body.find(R"("level":"fatal")") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const ChildCase& c = GetParam();
  EXPECT_EQ(run_child(ingest.dsn(), c.mode), c.exit_code);

  // The child has ended, so whatever it sent has arrived.
  std::set<std::pair<std::string, std::string>> reports;
  for (const auto& e : ingest.envelopes()) reports.emplace(e.event.value("level", ""), e.message());
  EXPECT_EQ(reports, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UncaughtInChild,
    ::testing::Values(
        ChildCase{"throw",
                  {{"warning", "queued before the crash 1"},
                   {"warning", "queued before the crash 2"},
                   {"warning", "queued before the crash 3"},
                   {"fatal", "boom in main"}},
                  -1},
        ChildCase{"thread-throw", {{"fatal", "boom in a worker"}}, -1},
        ChildCase{"terminate", {{"fatal", "terminate called without an active exception"}}, -1},
        ChildCase{"chained", {{"fatal", "boom before the old handler"}}, 42}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace qs::crash
