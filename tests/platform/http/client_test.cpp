#include "platform/http/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures/block_on.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/raw_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_ca.hpp"

using namespace std::chrono_literals;
using qs::http::Client;
using qs::http::ClientOptions;
using qs::http::Response;
using qs::testing::block_on;
using qs::testing::LoopbackServer;
using qs::testing::RawServer;

namespace {

// What one GET produced: the head, the body and the error that ended it, if any.
struct Exchange {
  bool got_head = false;
  qs::http::ResponseHead head;
  std::string body;
  std::size_t chunks = 0;
  std::string error;
};

qs::rt::Task<Exchange> fetch(ClientOptions options, std::string url) {
  Exchange ex;
  auto client = Client::build(std::move(options));
  if (!client) {
    ex.error = client.error();
    co_return ex;
  }
  auto response = co_await client.value().get(url);
  if (!response) {
    ex.error = response.error();
    co_return ex;
  }
  ex.got_head = true;
  ex.head = response.value().head();
  for (;;) {
    auto chunk = co_await response.value().next_chunk();
    if (!chunk) {
      ex.error = chunk.error();
      break;
    }
    if (!chunk.value()) break;
    ++ex.chunks;
    ex.body += *chunk.value();
  }
  co_return ex;
}

// A route whose body never ends: 16 KiB blocks of "x" for as long as the client reads.
void serve_endless_body(LoopbackServer& server, const char* path) {
  server.routes().Get(path, [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string block(16 << 10, 'x');
      return sink.write(block.data(), block.size());
    });
  });
}

class HttpClient : public ::testing::Test {
 protected:
  Exchange get(const std::string& url, ClientOptions options = {}) {
    return block_on(runtime, fetch(std::move(options), url));
  }
  qs::rt::Runtime runtime{2, 2};
};

TEST_F(HttpClient, ReportsTheHeadAndStreamsTheBody) {
  LoopbackServer server;
  server.routes().Get("/sized", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "application/octet-stream");
  });
  server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 30000) {
        sink.done();
        return true;
      }
      std::string piece(10000, 'c');
      sink.write(piece.data(), piece.size());
      return true;
    });
  });
  server.start();

  const auto sized = get(server.url("/sized"));
  ASSERT_TRUE(sized.got_head) << sized.error;
  EXPECT_EQ(sized.head.status, 200);
  EXPECT_EQ(sized.head.content_length, std::optional<std::uint64_t>(100000));
  EXPECT_EQ(sized.head.content_type, "application/octet-stream");
  EXPECT_EQ(sized.body, std::string(100000, 'x'));
  EXPECT_EQ(sized.error, "");

  // An error status is a response like any other; its body is readable.
  const auto missing = get(server.url("/missing"));
  ASSERT_TRUE(missing.got_head) << missing.error;
  EXPECT_EQ(missing.head.status, 404);
  EXPECT_EQ(missing.body, "no such file");

  const auto chunked = get(server.url("/chunked"));
  ASSERT_TRUE(chunked.got_head) << chunked.error;
  EXPECT_EQ(chunked.head.content_length, std::nullopt);
  EXPECT_EQ(chunked.body.size(), 30000u);
}

TEST_F(HttpClient, FollowsRedirectsWithinItsLimit) {
  LoopbackServer server;
  server.routes().Get(
      "/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b"); });
  server.routes().Get(
      "/b", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/c", 307); });
  server.routes().Get("/c", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  server.routes().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.start();

  const auto followed = get(server.url("/a"));
  ASSERT_TRUE(followed.got_head) << followed.error;
  EXPECT_EQ(followed.head.status, 200);
  EXPECT_EQ(followed.body, "landed");

  ClientOptions two;
  two.max_redirects = 2;
  EXPECT_TRUE(get(server.url("/a"), two).got_head);  // two hops are allowed
  ClientOptions one;
  one.max_redirects = 1;
  const auto too_many = get(server.url("/a"), one);
  EXPECT_FALSE(too_many.got_head);
  EXPECT_NE(too_many.error.find("redirect"), std::string::npos) << too_many.error;

  const auto loop = get(server.url("/loop"));
  EXPECT_FALSE(loop.got_head);
  EXPECT_NE(loop.error.find("redirect"), std::string::npos) << loop.error;
}

TEST_F(HttpClient, SpeaksTlsWithTheGivenAuthorityOnly) {
  qs::testing::TempDir dir;
  qs::testing::TestCa ca(dir.path(), "Trusted CA");
  qs::testing::TestCa other(dir.path(), "Other CA");
  LoopbackServer server(ca);
  server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  server.start();

  ClientOptions trusted;
  trusted.ca_file = ca.ca_file();
  const auto ok = get(server.url("/hello"), trusted);
  ASSERT_TRUE(ok.got_head) << ok.error;
  EXPECT_EQ(ok.body, "over tls");

  ClientOptions untrusted;
  untrusted.ca_file = other.ca_file();
  const auto refused = get(server.url("/hello"), untrusted);
  EXPECT_FALSE(refused.got_head);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
}

TEST_F(HttpClient, FailuresBeforeTheHeadAreTheClientsTexts) {
  // A port nobody listens on: bind one and close it again.
  int closed_port = 0;
  {
    RawServer probe([](int, const std::atomic<bool>&) {});
    closed_port = probe.port();
  }
  const auto refused = get("http://127.0.0.1:" + std::to_string(closed_port) + "/x");
  EXPECT_FALSE(refused.got_head);
  EXPECT_FALSE(refused.error.empty());

  const auto unparsable = get("not a url at all");
  EXPECT_FALSE(unparsable.got_head);
  EXPECT_FALSE(unparsable.error.empty());

  const auto other_scheme = get("ftp://127.0.0.1/file");
  EXPECT_FALSE(other_scheme.got_head);
  EXPECT_FALSE(other_scheme.error.empty());

  RawServer garbage([](int fd, const std::atomic<bool>&) {
    RawServer::read_request(fd);
    RawServer::send_all(fd, "this is not http at all\r\n\r\n");
  });
  const auto bad_head = get(garbage.url("/x"));
  EXPECT_FALSE(bad_head.got_head);
  EXPECT_FALSE(bad_head.error.empty());
}

TEST_F(HttpClient, ABodyCutShortEndsWithAnErrorAfterTheBytesThatArrived) {
  RawServer server([](int fd, const std::atomic<bool>&) {
    RawServer::read_request(fd);
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n");
    RawServer::send_all(fd, std::string(5000, 'p'));
  });
  const auto ex = get(server.url("/x"));
  ASSERT_TRUE(ex.got_head) << ex.error;
  EXPECT_EQ(ex.head.content_length, std::optional<std::uint64_t>(1000000000000));
  EXPECT_EQ(ex.body, std::string(5000, 'p'));
  EXPECT_FALSE(ex.error.empty());
}

TEST_F(HttpClient, ALengthTheClientCannotReadIsAnError) {
  const auto length = [](const std::string& value) { return "Content-Length: " + value + "\r\n"; };
  const auto beyond = [](const std::string& value) {
    return "response length " + value +
           " is more than the client can read (at most 9223372036854775807 bytes)";
  };
  const auto not_a_number = [](const std::string& value) {
    return "response length \"" + value + "\" is not a decimal number of bytes";
  };
  // A head with these field lines, then the body (by default "abc"), after which the server
  // closes.
  const auto answer = [](const std::string& fields, const std::string& body = "abc") {
    return std::make_unique<RawServer>([=](int fd, const std::atomic<bool>&) {
      RawServer::read_request(fd);
      RawServer::send_all(fd, "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body);
    });
  };

  struct Refused {
    std::string fields;
    std::string error;
  };
  const Refused refused[] = {
      {length("9223372036854775808"), beyond("9223372036854775808")},    // 2^63
      {length("18446744073709551615"), beyond("18446744073709551615")},  // 2^64 - 1
      {length("18446744073709551616"), beyond("18446744073709551616")},  // 2^64
      {length("100000000000000000000000"), beyond("100000000000000000000000")},
      // What libcurl reads as no length at all, as 10, as 0 and as 3.
      {length("+100000000000000000000000"), not_a_number("+100000000000000000000000")},
      {length("9223372036854775808x"), not_a_number("9223372036854775808x")},
      {length("10, 10"), not_a_number("10, 10")},
      {length("0x10"), not_a_number("0x10")},
      {length("+3"), not_a_number("+3")},
      {length("3 3"), not_a_number("3 3")},
      // Repeated field lines: libcurl frames the body by the last one.
      {length("3") + length("3"), not_a_number("3, 3")},
      {length("3") + length("100"), not_a_number("3, 100")},
  };
  for (const Refused& c : refused) {
    const auto server = answer(c.fields);
    const auto ex = get(server->url("/x"));
    EXPECT_FALSE(ex.got_head) << c.fields;
    EXPECT_EQ(ex.body, "") << c.fields;
    EXPECT_EQ(ex.error, c.error);
  }

  struct Taken {
    std::string fields;
    std::optional<std::uint64_t> length;
    bool cut_short;  // the body "abc" does not reach the length
    std::string body = "abc";
  };
  const std::string chunked_abc = "3\r\nabc\r\n0\r\n\r\n";
  // "abc" in the gzip coding, which libcurl decodes.
  const std::string gzip_abc(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00\x00"
      "\x00",
      23);
  const Taken taken[] = {
      {length("9223372036854775807"), 9223372036854775807u, true},  // 2^63 - 1
      {length("3"), 3, false},
      {"Content-Length:\t 3 \t\r\n", 3, false},
      {"Content-Length: 0003\r\n", 3, false},
      // A chunked body overrides any length.
      {"Transfer-Encoding: chunked\r\n" + length("0x10"), std::nullopt, false, chunked_abc},
      // Chunked on any of its lines, in any case, as one coding of a list.
      {"Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n" + length("1000"),
       std::nullopt, false, chunked_abc},
      {"Transfer-Encoding: CHUNKED\r\n" + length("1000"), std::nullopt, false, chunked_abc},
      {"Transfer-Encoding: identity , Chunked\r\n" + length("1000"), std::nullopt, false,
       chunked_abc},
      // Any other coding overrides the length too: the body runs until the connection closes,
      // past a smaller length, and no length is stated.
      {"Transfer-Encoding: identity\r\n" + length("1"), std::nullopt, false},
      {length("1") + "Transfer-Encoding: gzip\r\n", std::nullopt, false, gzip_abc},
      {"Transfer-Encoding:\r\n" + length("1"), std::nullopt, false},
      {"Transfer-Encoding: identity\r\n" + length("0x10"), std::nullopt, false},
  };
  for (const Taken& c : taken) {
    const auto server = answer(c.fields, c.body);
    const auto ex = get(server->url("/x"));
    ASSERT_TRUE(ex.got_head) << c.fields << ": " << ex.error;
    EXPECT_EQ(ex.head.content_length, c.length) << c.fields;
    EXPECT_EQ(ex.body, "abc") << c.fields;
    EXPECT_EQ(ex.error.empty(), !c.cut_short) << c.fields << ": " << ex.error;
  }
}

TEST_F(HttpClient, AHeaderLineTooLongForTheClientIsNamedSo) {
  struct Case {
    std::size_t line_bytes;  // the header line, its line end included
    bool taken;
  };
  const Case cases[] = {{102399, true}, {102400, false}, {200000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_bytes);
    const std::string line = "X-Big: " + std::string(c.line_bytes - 9, 'h') + "\r\n";
    ASSERT_EQ(line.size(), c.line_bytes);
    RawServer server([&](int fd, const std::atomic<bool>&) {
      RawServer::read_request(fd);
      RawServer::send_all(fd, "HTTP/1.1 200 OK\r\n" + line + "Content-Length: 3\r\n\r\nabc");
    });
    const std::string too_large = "response header too large for the client (at most 102399 bytes)";

    const auto streamed = get(server.url("/x"));
    EXPECT_EQ(streamed.got_head, c.taken) << streamed.error;
    EXPECT_EQ(streamed.body, c.taken ? "abc" : "");
    EXPECT_EQ(streamed.error, c.taken ? "" : too_large);

    const auto text = block_on(runtime, [&]() -> qs::rt::Task<std::string> {
      auto client = Client::build({});
      auto read = co_await client.value().get_text(server.url("/x"));
      co_return read ? "text: " + read.value() : read.error().text();
    }());
    EXPECT_EQ(text, c.taken ? "text: abc" : too_large);
  }
}

TEST_F(HttpClient, TheWholeExchangeDeadlineCoversASlowBody) {
  LoopbackServer server;
  server.routes().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset > 0) std::this_thread::sleep_for(100ms);
      if (offset >= 40) {
        sink.done();
        return true;
      }
      sink.write("x", 1);
      return true;
    });
  });
  server.start();
  ClientOptions options;
  options.total_timeout = 300ms;
  const auto ex = get(server.url("/slow"), options);
  EXPECT_FALSE(ex.error.empty());
  EXPECT_LT(ex.body.size(), 40u);
}

TEST_F(HttpClient, ASilentConnectionIsGivenUpAtTheStallLimit) {
  RawServer server([](int fd, const std::atomic<bool>& stopping) {
    RawServer::read_request(fd);
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    RawServer::wait_for_peer_close(fd, stopping, 10s);
  });
  ClientOptions options;
  options.stall_timeout = 300ms;
  const auto ex = get(server.url("/x"), options);
  ASSERT_TRUE(ex.got_head) << ex.error;
  EXPECT_EQ(ex.body, "abc");
  EXPECT_EQ(ex.error, qs::http::stall_error_text(300ms));
  EXPECT_EQ(qs::http::stall_error_text(60s), "transfer stalled: no data received for 60 seconds");
}

TEST_F(HttpClient, AReaderThatStopsReadingHoldsTheTransferBack) {
  constexpr std::size_t kBody = std::size_t{256} << 20;
  std::atomic<std::size_t> produced{0};
  LoopbackServer server;
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kBody, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               static const std::string block(64 << 10, 'b');
                               const size_t n = std::min(length, block.size());
                               if (!sink.write(block.data(), n)) return false;
                               produced = offset + n;
                               return true;
                             });
  });
  server.start();

  const auto ex = block_on(runtime, [&]() -> qs::rt::Task<Exchange> {
    Exchange ex;
    auto client = Client::build({});
    auto response = co_await client.value().get(server.url("/big"));
    if (!response) {
      ex.error = response.error();
      co_return ex;
    }
    ex.got_head = true;
    // Give the transfer time to run ahead if nothing held it back.
    co_await qs::rt::sleep_for(500ms);
    ex.chunks = produced.load();
    std::size_t total = 0;
    for (;;) {
      auto chunk = co_await response.value().next_chunk();
      if (!chunk || !chunk.value()) break;
      EXPECT_LE(chunk.value()->size(), qs::http::kChunkBytes);
      total += chunk.value()->size();
    }
    ex.body = std::to_string(total);
    co_return ex;
  }());
  ASSERT_TRUE(ex.got_head) << ex.error;
  // Socket buffers hold a few MiB on loopback; the hand-off itself holds at most 1 MiB.
  EXPECT_LT(ex.chunks, std::size_t{32} << 20);
  EXPECT_EQ(ex.body, std::to_string(kBody));
}

TEST_F(HttpClient, AnAbandonedResponseClosesItsConnection) {
  std::atomic<bool> closed{false};
  RawServer server([&](int fd, const std::atomic<bool>& stopping) {
    RawServer::read_request(fd);
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    closed = RawServer::wait_for_peer_close(fd, stopping, 10s);
  });
  block_on(runtime, [&]() -> qs::rt::Task<void> {
    auto client = Client::build({});
    auto response = co_await client.value().get(server.url("/x"));
    EXPECT_TRUE(response.ok());
  }());
  for (int i = 0; i < 200 && !closed; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(closed);
}

TEST_F(HttpClient, TextDecodesTheBodyByItsCharset) {
  LoopbackServer server;
  server.routes().Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xE9", "text/plain; charset=iso-8859-1");
  });
  server.start();
  const auto text = block_on(runtime, [&]() -> qs::rt::Task<std::string> {
    auto client = Client::build({});
    auto response = co_await client.value().get(server.url("/latin1"));
    if (!response) co_return "error: " + response.error().text();
    auto body = co_await response.value().text();
    co_return body ? body.value() : "error: " + body.error().text();
  }());
  EXPECT_EQ(text, "caf\xC3\xA9");
}

TEST_F(HttpClient, ATextBodyBeyondItsBoundIsGivenUp) {
  LoopbackServer server;
  serve_endless_body(server, "/endless");
  server.routes().Get("/stated", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2000, 'y'), "text/plain");
  });
  server.routes().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'z'), "text/plain");
  });
  server.start();
  struct Case {
    const char* path;
    bool fits;
  };
  for (const Case c : {Case{"/endless", false}, Case{"/stated", false}, Case{"/fits", true}}) {
    SCOPED_TRACE(c.path);
    // What the bounded read answered: the text, or the error's code and text.
    struct Read {
      std::optional<std::string> text;
      qs::http::ErrorCode code = qs::http::ErrorCode::Transfer;
      std::string error;
    };
    const auto read = block_on(runtime, [&]() -> qs::rt::Task<Read> {
      auto client = Client::build({});
      auto text = co_await client.value().get_text(server.url(c.path), 1000);
      if (text) co_return Read{std::move(text).value(), qs::http::ErrorCode::Transfer, ""};
      co_return Read{std::nullopt, text.error().code(), text.error().text()};
    }());
    if (c.fits) {
      ASSERT_TRUE(read.text) << read.error;
      EXPECT_EQ(*read.text, std::string(1000, 'z'));
    } else {
      ASSERT_FALSE(read.text);
      EXPECT_EQ(read.code, qs::http::ErrorCode::BodyTooLarge);
      EXPECT_EQ(read.error, "response body larger than 1000 bytes");
    }
  }
}

TEST_F(HttpClient, ATextReadThatKeepsAPrefixReadsEveryBodyToItsEnd) {
  LoopbackServer server;
  serve_endless_body(server, "/endless");
  // Stated beyond the bound, and sent in chunks beyond it: the text is the body's first bytes.
  server.routes().Get("/stated", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("head " + std::string(5000, 'y'), "text/plain");
  });
  server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 6000) {
        sink.done();
        return true;
      }
      const std::string piece =
          offset == 0 ? "head " + std::string(995, 'z') : std::string(1000, 'z');
      return sink.write(piece.data(), piece.size());
    });
  });
  server.routes().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("head", "text/plain");
  });
  server.start();
  struct Case {
    const char* path;
    std::optional<std::string> text;  // nothing: the read ends in a timeout
  };
  const Case cases[] = {
      {"/stated", "head " + std::string(995, 'y')},
      {"/chunked", "head " + std::string(995, 'z')},
      {"/fits", "head"},
      {"/endless", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct Read {
      std::optional<std::string> text;
      qs::http::ErrorCode code = qs::http::ErrorCode::Transfer;
    };
    const auto read = block_on(runtime, [&]() -> qs::rt::Task<Read> {
      // Only the endless body needs the deadline to end; the others end by themselves.
      ClientOptions options;
      options.total_timeout = c.text ? 60s : 1s;
      auto client = Client::build(options);
      auto text = co_await client.value().get_text(server.url(c.path), 1000,
                                                   qs::http::BeyondBound::KeepPrefix);
      if (text) co_return Read{std::move(text).value()};
      co_return Read{std::nullopt, text.error().code()};
    }());
    if (c.text) {
      ASSERT_TRUE(read.text);
      EXPECT_EQ(*read.text, *c.text);
    } else {
      EXPECT_FALSE(read.text);
      EXPECT_EQ(read.code, qs::http::ErrorCode::Timeout);
    }
  }
}

}  // namespace
