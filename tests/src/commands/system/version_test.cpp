/*
 * Tests of get_version_info and of the version and platform commands a command table takes. The
 * VersionQuery fixture builds each VersionFetch from the program's default one, pointed at a
 * ReleaseStore path or a RawServer. It runs the coroutine on its runtime and waits on a future
 * with a fixed guard. Every test passes its own shared OnceCell, so cached text never leaks
 * between rows. The tests cover how the fetched text is cleaned, which answers fill the cache,
 * retrying after failure, concurrent calls, and the connect, exchange and body bounds. Raw sockets
 * produce the failures the store cannot: unanswered connections, refused ports and a full accept
 * queue.
 */
#include "src/commands/system/version.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "fixtures/raw_server.hpp"
#include "qs_settings.hpp"
#include "src/commands/download/release_store.hpp"
#include "system_app.hpp"

using namespace std::chrono_literals;
using qs::system::VersionFetch;
using qs::system::VersionInfo;
using qs::testing::RawServer;

namespace {

using Cache = qs::rt::OnceCell<std::string>;

// A limit on how long a test waits for an answer, so that a call that never ends fails the
// test instead of hanging it. Far above every bound the tests set.
constexpr auto kAnswerGuard = 20s;

class VersionQuery : public ::testing::Test {
 protected:
  // Keeps every other setting of the default fetch, such as its bounds, and replaces only the URL
  // and the CA file, so the client accepts the store's certificate.
  VersionFetch fetch_at(const std::string& url) const {
    VersionFetch f = qs::system::default_version_fetch();
    f.url = url;
    f.client.ca_file = store.ca().ca_file();
    return f;
  }
  VersionFetch fetch(const std::string& path = "/version") const {
    return fetch_at(store.url(path));
  }

  // The store answers `path` with this status and document.
  void answer_with(const std::string& path, int status, std::string body) {
    // The body is moved into the handler's capture so it lives as long as the handler does; the
    // content type is always text/html, whatever the status.
    store.on(path,
             [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
               res.status = status;
               res.set_content(body, "text/html");
             });
  }

  // Returns a future instead of waiting, so a test can start two calls on the same cache before it
  // waits on either.
  std::future<VersionInfo> start(std::shared_ptr<Cache> cache, VersionFetch f) {
    return asio::co_spawn(runtime.executor(),
                          qs::system::get_version_info(app, std::move(cache), std::move(f)),
                          asio::use_future);
  }
  // Aborts rather than returning, because answer.get() on a future that never becomes ready would
  // block the test binary forever.
  VersionInfo query(std::shared_ptr<Cache> cache, VersionFetch f) {
    auto answer = start(std::move(cache), std::move(f));
    if (answer.wait_for(kAnswerGuard) != std::future_status::ready) {
      ADD_FAILURE() << "get_version_info did not answer";
      std::abort();
    }
    return answer.get();
  }

  qs::rt::Runtime runtime{4, 2};
  // Declared after runtime because members are built in declaration order and the app is made from
  // the runtime.
  std::shared_ptr<qs::testing::SystemApp> app = std::make_shared<qs::testing::SystemApp>(runtime);
  qs::testing::ReleaseStore store;
};

// Builds a whole raw HTTP/1.1 reply; for example, http_answer(200, "2.3") gives "HTTP/1.1 200 X",
// a Content-Length of 3, "Connection: close", a blank line and then "2.3".
std::string http_answer(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// Puts the FF FE byte order mark first, then follows each ASCII byte with a zero byte, so "v2"
// becomes FF FE, 'v', 0, '2', 0.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// The rows show that trimming comes before the v's are stripped. For " vv2.1 ", trimming gives
// "vv2.1" and stripping gives "2.1". For "v 2.1", stripping the v leaves " 2.1" with its blank,
// which is not trimmed again. Only lower-case v's are removed, so "vV2" ends as "V2".
TEST_F(VersionQuery, TheStoresTextIsDecodedTrimmedAndStrippedOfLeadingLowerCaseVs) {
  struct Row {
    const char* name;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  const Row rows[] = {
      {"line_feed", "v2.1.0\n", "text/plain", "2.1.0"},
      {"blanks_and_two_vs", " vv2.1 ", "text/plain", "2.1"},
      {"upper_case_v_stays", "V2", "text/plain", "V2"},
      {"lower_then_upper", "vV2", "text/plain", "V2"},
      {"blank_after_v_stays", "v 2.1", "text/plain", " 2.1"},
      {"utf8_bom_and_crlf",
       "\xEF\xBB\xBF"
       "2.1\r\n",
       "text/plain", "2.1"},
      {"utf16_bom", utf16le("v2.5\r\n"), "text/plain", "2.5"},
      {"unicode_white_space", "\xE3\x80\x80\xE2\x80\xA8v3.0\xC2\xA0\xC2\x85", "text/plain", "3.0"},
      {"zero_width_space_is_not_white_space", "\xE2\x80\x8Bv3", "text/plain", "\xE2\x80\x8Bv3"},
      {"charset_of_the_content_type", "v1.0\xA0", "text/plain; charset=windows-1252", "1.0"},
      {"legacy_charset_of_the_content_type", "2.1\xA0", "text/plain; charset=iso-8859-2", "2.1"},
      {"multi_byte_charset_of_the_content_type", "v2.1\x81\x40", "text/plain; charset=shift_jis",
       "2.1"},
      {"malformed_utf8", "v2.1\xFF", "text/plain", "2.1\xEF\xBF\xBD"},
      {"only_blanks_and_vs", " \r\n\tvvv \n", "text/plain", ""},
      {"empty", "", "text/plain", ""},
  };
  // A fresh cache per row keeps an earlier row's text from answering for this one.
  for (const auto& row : rows) {
    const std::string path = std::string("/") + row.name;
    store.file(path, row.body, row.content_type);
    const VersionInfo info = query(std::make_shared<Cache>(), fetch(path));
    EXPECT_EQ(info.qs_version, row.expected) << row.name;
    EXPECT_EQ(info.installer_version, "1.0.3") << row.name;
  }
}

// The command reads its cache from ManagedState::version_cache. An alphabetically ordered object
// would put installer_version first, so the dumped string also checks that the keys keep the order
// the command gives them.
TEST_F(VersionQuery, AskedThroughTheTableAnswersBothVersionsInTheirKeyOrder) {
  store.file("/version", "v2.1.0\n", "text/plain");
  qs::ManagedState state;
  state.version_cache = std::make_shared<Cache>();
  qs::CommandTable table(runtime, qs::CommandContext{app, state});
  qs::system::register_version_commands(table, std::make_shared<const VersionFetch>(fetch()));
  auto answer = qs::testing::call_command(table, "get_version_info");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok);
  EXPECT_EQ(answer->value.dump(), R"({"qs_version":"2.1.0","installer_version":"1.0.3"})");
}

TEST_F(VersionQuery, TheProgramAsksTheReleaseStoresVersionFile) {
  EXPECT_EQ(
      qs::system::default_version_fetch().url,
      std::string(qs::settings::kReleaseStoreBaseUrl) + "/Version+Files/QS_Version_Number.txt");
}

// A status of 299 still counts as success. A body that cleans to "" is cached too: the second call
// answers "" and the store sees one request, so an empty cached text differs from no cached text.
TEST_F(VersionQuery, TheTextOfTheFirstSuccessfulFetchStaysCachedWhateverTheStoreSaysLater) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    std::string expected;
  };
  const Row rows[] = {
      {"ok", 200, "v2.1.0\n", "2.1.0"},
      {"last_successful_status", 299, "2.1.1", "2.1.1"},
      {"empty_after_cleaning", 200, " vv \r\n", ""},
  };
  for (const auto& row : rows) {
    const std::string path = std::string("/") + row.name;
    answer_with(path, row.status, row.body);
    auto cache = std::make_shared<Cache>();
    EXPECT_EQ(query(cache, fetch(path)).qs_version, row.expected) << row.name;
    store.file(path, "v2.0", "text/plain");
    EXPECT_EQ(query(cache, fetch(path)).qs_version, row.expected) << row.name;
    EXPECT_EQ(store.requests(path), 1) << row.name;
  }
}

// The 503 body starts with a version and the 300 body is one, so these rows show that the body of
// an unsuccessful answer is never used. Two requests for three calls means the call after the
// failure fetched and the third was answered from the cache.
TEST_F(VersionQuery, AnAnswerWithoutSuccessIsAFailedFetchAndTheNextCallFetchesAgain) {
  struct Row {
    const char* name;
    int status;
    std::string body;
  };
  // The store's error documents, and the statuses just outside the successful ones.
  const Row rows[] = {
      {"not_found_page", 404, "<html><body>404 Not Found</body></html>"},
      {"not_found_text", 404, "Not Found"},
      {"server_error", 500, "Internal Server Error"},
      {"unavailable", 503, "v9.9 Service Unavailable"},
      {"multiple_choices", 300, "3.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = std::string("/") + row.name;
    answer_with(path, row.status, row.body);
    auto cache = std::make_shared<Cache>();
    const VersionInfo failed = query(cache, fetch(path));
    EXPECT_EQ(failed.qs_version, "");
    EXPECT_EQ(failed.installer_version, "1.0.3");
    EXPECT_EQ(cache->get(), nullptr);
    store.file(path, "v2.0\n", "text/plain");
    EXPECT_EQ(query(cache, fetch(path)).qs_version, "2.0");
    EXPECT_EQ(query(cache, fetch(path)).qs_version, "2.0");
    EXPECT_EQ(store.requests(path), 2);
  }
}

// The handler's 300 ms sleep keeps the first request in flight while the second call starts. One
// request seen by the store shows the second call waited for the first call's result.
TEST_F(VersionQuery, TwoCallsAtOnceMakeOneRequestAndAnswerTheSameText) {
  store.on("/version", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(300ms);
    res.set_content("v2.1.0\n", "text/plain");
  });
  auto cache = std::make_shared<Cache>();
  auto first = start(cache, fetch());
  auto second = start(cache, fetch());
  ASSERT_EQ(first.wait_for(kAnswerGuard), std::future_status::ready);
  ASSERT_EQ(second.wait_for(kAnswerGuard), std::future_status::ready);
  EXPECT_EQ(first.get().qs_version, "2.1.0");
  EXPECT_EQ(second.get().qs_version, "2.1.0");
  EXPECT_EQ(store.requests("/version"), 1);
}

// connections++ answers the old count, so the first connection (count 0) gets no reply. Two
// accepted connections for three calls means only the failed call and the one after it reached the
// server.
TEST_F(VersionQuery, AFailedFetchLeavesTheCacheEmptyAndTheNextCallFetchesAgain) {
  std::atomic<int> connections{0};
  RawServer server([&](int fd, const std::atomic<bool>&) {
    RawServer::read_request(fd);
    // The first connection is closed without an answer.
    if (connections++ > 0) RawServer::send_all(fd, http_answer(200, "v2.2.0\n"));
  });
  auto cache = std::make_shared<Cache>();
  const VersionFetch f = fetch_at(server.url("/version"));
  const VersionInfo failed = query(cache, f);
  EXPECT_EQ(failed.qs_version, "");
  EXPECT_EQ(failed.installer_version, "1.0.3");
  EXPECT_EQ(query(cache, f).qs_version, "2.2.0");
  EXPECT_EQ(query(cache, f).qs_version, "2.2.0");
  EXPECT_EQ(server.accepted(), 2);
}

// The answers are sorted because which call gets the failed connection is not fixed. The later
// query still sees two accepted connections, so the text from the second fetch was cached.
TEST_F(VersionQuery, AFetchThatFailsWhileAnotherCallWaitsHandsItsPermitOn) {
  std::atomic<int> connections{0};
  RawServer server([&](int fd, const std::atomic<bool>&) {
    RawServer::read_request(fd);
    if (connections++ == 0) {
      std::this_thread::sleep_for(300ms);
      return;  // closed without an answer
    }
    RawServer::send_all(fd, http_answer(200, "2.3"));
  });
  auto cache = std::make_shared<Cache>();
  auto first = start(cache, fetch_at(server.url("/version")));
  auto second = start(cache, fetch_at(server.url("/version")));
  ASSERT_EQ(first.wait_for(kAnswerGuard), std::future_status::ready);
  ASSERT_EQ(second.wait_for(kAnswerGuard), std::future_status::ready);
  std::vector<std::string> answers{first.get().qs_version, second.get().qs_version};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"", "2.3"}));
  EXPECT_EQ(server.accepted(), 2);
  EXPECT_EQ(query(cache, fetch_at(server.url("/version"))).qs_version, "2.3");
  EXPECT_EQ(server.accepted(), 2);
}

// A TCP socket bound to a free port of 127.0.0.1.
struct LoopbackSocket {
  // addr.sin_port is zero, so bind picks a free port and getsockname reads that port back into
  // addr. A failed socket() leaves fd at -1, so bind fails and the constructor throws.
  LoopbackSocket() {
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("could not bind a loopback port");
    }
  }
  // Closing frees the port. refused_url relies on this: its temporary is bound but never listens
  // and is closed once the URL is built, so connecting there is refused.
  ~LoopbackSocket() { ::close(fd); }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/version";
  }

  // Initialised before addr and before the constructor body runs, which binds it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
};

// A listening socket whose accept queue is full, so that a new connection is never established.
class FullBacklog {
 public:
  // The fillers are non-blocking, so connect returns at once even when the queue is already full.
  // Their results are ignored because a non-blocking connect may report that it is still in
  // progress. The sleep lets their handshakes settle before a test connects.
  FullBacklog() {
    if (::listen(listener_.fd, 0) != 0) throw std::runtime_error("could not listen");
    // Fill the queue; these connections are never accepted.
    for (int& fd : fillers_) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, reinterpret_cast<const sockaddr*>(&listener_.addr),
                      sizeof listener_.addr);
    }
    std::this_thread::sleep_for(50ms);
  }
  // The destructor body runs before members are destroyed, so the fillers close before listener_
  // does.
  ~FullBacklog() {
    for (int fd : fillers_) ::close(fd);
  }
  std::string url() const { return listener_.url(); }

 private:
  LoopbackSocket listener_;
  int fillers_[3] = {-1, -1, -1};
};

// A port where nothing listens.
std::string refused_url() { return LoopbackSocket().url(); }

TEST_F(VersionQuery, AnUnreachableStoreAnswersAnEmptyVersionWithinTheBounds) {
  // Holds the connection open for up to 60 s after reading the request, so only the client's
  // total_timeout can end the exchange.
  RawServer silent([](int fd, const std::atomic<bool>& stopping) {
    RawServer::read_request(fd);
    RawServer::wait_for_peer_close(fd, stopping, 60s);
  });
  FullBacklog backlog;
  struct Row {
    const char* name;
    std::string url;
    std::chrono::milliseconds connect;
    std::chrono::milliseconds exchange;
  };
  // Each row leaves only the bound it is about short; the other is far above the answer guard.
  const Row rows[] = {
      {"connection_refused", refused_url(), 60s, 60s},
      {"connection_never_established", backlog.url(), 300ms, 60s},
      {"no_answer_after_the_request", silent.url("/version"), 60s, 500ms},
  };
  for (const auto& row : rows) {
    VersionFetch f = fetch_at(row.url);
    f.client.connect_timeout = row.connect;
    f.client.total_timeout = row.exchange;
    auto cache = std::make_shared<Cache>();
    const VersionInfo info = query(cache, f);
    EXPECT_EQ(info.qs_version, "") << row.name;
    EXPECT_EQ(info.installer_version, "1.0.3") << row.name;
    EXPECT_EQ(cache->get(), nullptr) << row.name;
  }
}

// The 16-byte body is accepted whether its length is stated or it arrives chunked, and one byte
// more fails either way. The endless provider never ends the stream, so only the bound can stop
// it.
TEST_F(VersionQuery, ABodyBeyondItsBoundIsAFailedFetch) {
  constexpr std::size_t kLimit = 16;
  const std::string at_limit = "1.2.3.4.5.6.7.89";  // exactly kLimit bytes
  ASSERT_EQ(at_limit.size(), kLimit);
  store.file("/stated_at_limit", at_limit, "text/plain");
  store.chunked_file("/chunked_at_limit", at_limit, 4, 0ms);
  store.file("/stated_over", at_limit + "0", "text/plain");
  store.chunked_file("/chunked_over", at_limit + "0", 4, 0ms);
  store.on("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string piece(4096, '1');
      return sink.write(piece.data(), piece.size());
    });
  });
  const std::pair<const char*, std::string> rows[] = {
      {"/stated_at_limit", at_limit},
      {"/chunked_at_limit", at_limit},
      {"/stated_over", ""},
      {"/chunked_over", ""},
      {"/endless", ""},
  };
  for (const auto& [path, expected] : rows) {
    VersionFetch f = fetch(path);
    f.max_body_bytes = kLimit;
    auto cache = std::make_shared<Cache>();
    EXPECT_EQ(query(cache, f).qs_version, expected) << path;
    // Ties the two outcomes: a failed fetch leaves the cell empty, and any accepted body here
    // cleans to non-empty text.
    EXPECT_EQ(cache->get() != nullptr, !expected.empty()) << path;
  }
}

// Uses the default max_body_bytes. A body made only of v's would clean to "", which a successful
// fetch would cache, so the empty cell is what shows the fetch failed at the bound.
TEST_F(VersionQuery, AnEndlessBodyEndsAtTheProgramsOwnBound) {
  store.on("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string piece(64 << 10, 'v');
      return sink.write(piece.data(), piece.size());
    });
  });
  auto cache = std::make_shared<Cache>();
  EXPECT_EQ(query(cache, fetch("/endless")).qs_version, "");
  EXPECT_EQ(cache->get(), nullptr);
}

// With no app and a default VersionFetch, the platform command needs neither. An alphabetical
// object would put "arch" first, so the dump also checks key order. The second argument object
// shows that unknown keys, and an "os" key, change nothing.
TEST(PlatformQuery, AnswersWindowsOnX8664InItsKeyOrderWhateverTheArguments) {
  qs::rt::Runtime runtime{2, 1};
  qs::ManagedState state;
  state.version_cache = std::make_shared<Cache>();
  qs::CommandTable table(runtime, qs::CommandContext{nullptr, state});
  qs::system::register_version_commands(table, std::make_shared<const VersionFetch>());
  for (const auto& args :
       {nlohmann::json::object(), nlohmann::json{{"os", "linux"}, {"extra", 1}}}) {
    auto answer = qs::testing::call_command(table, "get_platform_info", args);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok);
    EXPECT_EQ(answer->value.dump(), R"({"os":"windows","arch":"x86_64","is_macos":false})");
  }
}

}  // namespace
