/*
 * Tests the artifact download coroutine against local servers. Each test sets up either the
 * release store, whose certificate authority the options trust, or a RawServer that writes
 * scripted bytes to a socket. It runs download_artifact to its end with block_on, then checks four
 * things: the ordered events the RecordingApp captured, the files left in the download folder, the
 * shared DownloadProgress counters and the crash reporter's messages. Tests that loop over cases
 * make a fresh recorder on each pass, while the counters, crash log and store carry over between
 * passes. Hooks on on_emit look at files, times or status at the moment each event goes out.
 */
#include "src/commands/download/task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "fixtures/block_on.hpp"
#include "fixtures/bounded.hpp"
#include "fixtures/raw_server.hpp"
#include "fsize_child.hpp"
#include "recording_app.hpp"
#include "release_store.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using qs::testing::Event;
using qs::testing::RawServer;

namespace {

namespace fs = std::filesystem;

// Builds the expected progress payload. Comparing json objects by value ignores key order, so a
// test checks the serialized text to pin down the field order.
json progress(std::uint64_t total, std::uint64_t downloaded, double percent, std::uint64_t speed) {
  return json{{"total_bytes", total},
              {"downloaded_bytes", downloaded},
              {"percent", percent},
              {"speed_bps", speed}};
}

// Fixture state is shared by every step of one test. A test that replaces the recorder must also
// point app at the new one, because the task reports through app.
class DownloadTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes certificate checks pass against the local release store.
    options.verify.ca_file = store.ca().ca_file();
    // Failures are reported here, and tests read them back through crash.messages().
    options.crash = crash.reporter();
    // Generous by default; the failure test lowers it so that a stalled body ends quickly.
    options.stall_timeout = 5s;
  }

  // Runs one download task to its end and answers its events.
  std::vector<Event> run(const qs::download::ArtifactSpec& spec, bool with_counters = true,
                         std::optional<qs::CcxDownloadState> ccx = std::nullopt) {
    // Drives the download coroutine on the fixture runtime until it finishes. with_counters set to
    // false hands the task a null counters pointer, and ccx passes the extension's status object
    // when one is given.
    qs::testing::block_on(
        runtime, qs::download::download_artifact(
                     app, spec, {with_counters ? counters : nullptr, std::move(ccx)}, options));
    return recorder->events();
  }

  // Two worker threads; tests that must prove the task never blocks its thread build their own
  // one-worker runtime instead.
  qs::rt::Runtime runtime{2, 2};
  std::shared_ptr<qs::testing::RecordingApp> recorder =
      std::make_shared<qs::testing::RecordingApp>(runtime);
  qs::AppHandlePtr app = recorder;
  // The task writes total and downloaded here, and the tests read them after the run.
  std::shared_ptr<qs::DownloadProgress> counters = std::make_shared<qs::DownloadProgress>();
  qs::testing::CrashLog crash;
  qs::testing::ReleaseStore store;
  qs::download::DownloadOptions options;
  // The parent folder is not created here. Most tests create it, and one relies on a folder that
  // does not exist.
  fs::path dest = store.dir() / "downloads" / "QuarroStudioInstaller.exe";
};

TEST_F(DownloadTask, StreamsVerifiesAndCompletesWithThrottledProgress) {
  fs::create_directories(dest.parent_path());
  const std::string body = qs::testing::pattern_bytes(600000);
  // Six pieces with 40 ms between them leave five gaps, so the body takes at least 200 ms to
  // arrive.
  store.paced_file("/pkg", body, 6, 40ms);
  // Written in the form of checksum-tool output, a digest followed by a file name, so the task
  // must use only the leading digest.
  store.file("/pkg.md5", qs::testing::md5_hex(body) + "  QS_LatestVersion_WIN.exe\n");
  options.progress_interval = 50ms;

  const auto events = run(store.spec(false, dest));

  // The body takes at least 200 ms to arrive, so some chunk lands 50 ms or more after the file was
  // created however the machine schedules the test: one throttled event at the very least.
  ASSERT_GE(events.size(), 4u) << "a paced transfer of 200 ms gives throttled events at 50 ms";
  // The last three events are always the final progress event, verifying and complete, and any
  // throttled events come before them.
  const auto n = events.size();
  EXPECT_EQ(events[n - 1].name, "download-complete");
  EXPECT_TRUE(events[n - 1].payload.is_null());
  EXPECT_EQ(events[n - 2].name, "download-verifying");
  EXPECT_EQ(events[n - 3].name, "download-progress");
  // The final progress event reports speed 0 and exactly 100 percent, whatever rate the throttled
  // events measured.
  EXPECT_EQ(events[n - 3].payload, progress(600000, 600000, 100.0, 0));
  // Throttled events came before, with a measured rate and growing counts.
  std::uint64_t last = 0;
  // i + 3 < n stops before the final three events, so the loop only checks throttled ones.
  for (std::size_t i = 0; i + 3 < n; ++i) {
    EXPECT_EQ(events[i].name, "download-progress");
    EXPECT_EQ(events[i].payload["total_bytes"], 600000);
    EXPECT_GT(events[i].payload["speed_bps"].get<std::uint64_t>(), 0u);
    EXPECT_GE(events[i].payload["downloaded_bytes"].get<std::uint64_t>(), last);
    last = events[i].payload["downloaded_bytes"];
  }
  EXPECT_EQ(qs::testing::read_file(dest), body);
  // The finished installer is left executable by its owner.
  EXPECT_NE(fs::status(dest).permissions() & fs::perms::owner_exec, fs::perms::none);
  // On success the partial file no longer exists, because its bytes now stand at the destination.
  EXPECT_FALSE(fs::exists(qs::download::partial_path(dest)));
  EXPECT_EQ(counters->total, 600000u);
  EXPECT_EQ(counters->downloaded, 600000u);
  EXPECT_TRUE(crash.messages().empty());
}

TEST_F(DownloadTask, ThrottledProgressEventsStandAtLeastTheIntervalApart) {
  fs::create_directories(dest.parent_path());
  static constexpr std::size_t kPieces = 60;
  static constexpr std::size_t kPiece = 4096;
  // 60 pieces of 4096 bytes make 245760 bytes.
  const std::string body = qs::testing::pattern_bytes(kPieces * kPiece);
  // Each piece goes out only once the task has written all before it, and a few milliseconds
  // later: the task reads many small pieces, spread over at least 295 ms however the machine
  // schedules the test.
  store.on("/pkg", [&body, counters = counters](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&body, counters](size_t offset, size_t, httplib::DataSink& sink) {
                               // Holding back each piece until counters->downloaded reaches its
                               // offset, then waiting 5 ms, spaces the 59 later pieces over at
                               // least 59 × 5 = 295 ms.
                               if (offset > 0) {
                                 const auto taken = [&] { return counters->downloaded >= offset; };
                                 // If the task never catches up within 30 s, returning false ends
                                 // the response instead of hanging the server.
                                 if (!qs::testing::eventually(taken, 30s)) return false;
                                 std::this_thread::sleep_for(5ms);
                               }
                               // Writes at most one piece; the min trims the write once it reaches
                               // the end of the body.
                               return sink.write(body.data() + offset,
                                                 std::min(kPiece, body.size() - offset));
                             });
  });
  store.file("/pkg.md5", qs::testing::md5_hex(body));
  options.progress_interval = 20ms;
  // on_emit can run on either worker thread, so the timestamps are guarded by a mutex.
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> sent;
  recorder->on_emit = [&](std::string_view name) {
    std::lock_guard lock(mutex);
    if (name == "download-progress") sent.push_back(std::chrono::steady_clock::now());
  };

  const auto events = run(store.spec(false, dest));

  ASSERT_EQ(events.back().name, "download-complete");
  ASSERT_EQ(qs::testing::read_file(dest), body);
  // Shows that the hook saw every progress event the recorder kept, so the timestamps cover them
  // all.
  ASSERT_EQ(sent.size(), recorder->named("download-progress").size());
  // The last progress event is the final one, which goes out whatever the time; every throttled
  // one before it stands at least the interval after the throttled one before that.
  ASSERT_GE(sent.size(), 3u) << "pieces over 295 ms give throttled events at 20 ms";
  // Starts at 1 and stops before the last entry: this compares each pair of neighbouring throttled
  // events and leaves out the final one.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_GE(sent[i] - sent[i - 1], options.progress_interval) << "throttled event " << i;
  }
}

TEST_F(DownloadTask, NothingStandsAtTheDestinationUntilThePackageIsVerified) {
  fs::create_directories(dest.parent_path());
  const std::string body = qs::testing::pattern_bytes(300000);
  // Six pieces 30 ms apart make the transfer last at least 150 ms, so progress events go out while
  // the partial file is still being written.
  store.paced_file("/pkg", body, 6, 30ms);
  store.file("/pkg.md5", qs::testing::md5_hex(body));
  options.progress_interval = 20ms;
  const fs::path partial = qs::download::partial_path(dest);
  // The partial path is the destination with ".part" appended, in the same folder.
  EXPECT_EQ(partial, store.dir() / "downloads" / "QuarroStudioInstaller.exe.part");
  // What the folder holds as each event goes out: the destination, the partial file, both or
  // neither.
  std::vector<std::string> seen;
  recorder->on_emit = [&](std::string_view name) {
    seen.push_back(std::string(name) + (fs::exists(dest) ? " dest" : "") +
                   (fs::exists(partial) ? " partial" : ""));
  };
  const auto events = run(store.spec(false, dest));
  ASSERT_GE(seen.size(), 3u);
  // Every event before the last, verifying included, must see the partial file and no destination.
  // The file is moved into place only after the digest check.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == "download-progress partial" || seen[i] == "download-verifying partial")
        << seen[i];
  }
  // When complete goes out, the destination exists and the partial file is gone.
  EXPECT_EQ(seen.back(), "download-complete dest");
  EXPECT_EQ(qs::testing::read_file(dest), body);
}

TEST_F(DownloadTask, AQuickTransferSendsOnlyTheFinalProgressEvent) {
  fs::create_directories(dest.parent_path());
  // Four bytes arrive well inside one interval, so no throttled event gets the chance to go out.
  store.file("/pkg", "tiny");
  store.file("/pkg.md5", qs::testing::md5_hex("tiny"));
  const auto events = run(store.spec(false, dest));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, progress(4, 4, 100.0, 0));
  // The page receives the fields in their documented order.
  EXPECT_EQ(events[0].text,
            R"({"total_bytes":4,"downloaded_bytes":4,"percent":100.0,"speed_bps":0})");
  EXPECT_EQ(events[1].name, "download-verifying");
  EXPECT_EQ(events[2].name, "download-complete");
}

TEST_F(DownloadTask, ABodyWithoutAStatedLengthHasTotalZero) {
  fs::create_directories(dest.parent_path());
  const std::string body = qs::testing::pattern_bytes(300000);
  // Served in five chunks 30 ms apart with no Content-Length, so the total is unknown.
  store.chunked_file("/chunked", body, 5, 30ms);
  store.file("/pkg.md5", qs::testing::md5_hex(body));
  // Another transfer coding beside a small length: the body runs until the connection closes.
  RawServer identity([&body](int fd, const std::atomic<bool>&) {
    RawServer::read_request(fd);
    RawServer::send_all(fd,
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: "
                        "1000\r\nConnection: close\r\n\r\n");
    for (std::size_t at = 0; at < body.size(); at += 60000) {
      if (at > 0) std::this_thread::sleep_for(30ms);
      RawServer::send_all(fd, body.substr(at, 60000));
    }
  });
  options.progress_interval = 20ms;
  for (const std::string& url : {store.url("/chunked"), identity.url("/pkg")}) {
    SCOPED_TRACE(url);
    // A fresh recorder on each pass keeps the first URL's events out of the second pass's checks.
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    auto spec = store.spec(false, dest);
    spec.url = [url] { return url; };
    const auto events = run(spec);
    const auto progress_events = recorder->named("download-progress");
    ASSERT_FALSE(progress_events.empty());
    for (const auto& e : progress_events) {
      // With no stated total, every progress event reports total 0 and percent 0, never a made-up
      // fraction.
      EXPECT_EQ(e.payload["total_bytes"], 0);
      EXPECT_EQ(e.payload["percent"], 0.0);
    }
    EXPECT_EQ(progress_events.back().payload, progress(0, 300000, 0.0, 0));
    EXPECT_EQ(events.back().name, "download-complete");
    EXPECT_EQ(qs::testing::read_file(dest), body);
    // The counters carry over between passes. A downloaded count of 300000 rather than 600000
    // shows that each download starts its count afresh.
    EXPECT_EQ(counters->total, 0u);
    EXPECT_EQ(counters->downloaded, 300000u);
  }
}

TEST_F(DownloadTask, AnUnsuccessfulStatusIsReportedWithItsReasonPhrase) {
  fs::create_directories(dest.parent_path());
  store.on("/odd", [](const httplib::Request&, httplib::Response& res) {
    // A status with no standard reason phrase; the expected text shows it rendered as "<unknown
    // status code>".
    res.status = 599;
    res.set_content("odd", "text/plain");
  });
  // A redirect is followed, but the text names the address that was asked for.
  store.on("/moved",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/absent"); });
  // A redirect status without a Location is the final answer.
  store.on("/nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
  // Just past the successful statuses.
  store.on("/choices", [](const httplib::Request&, httplib::Response& res) { res.status = 300; });
  // 300 and 304 lie outside 200 to 299, so they fail like any other status.
  store.on("/unchanged", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  const std::pair<const char*, const char*> cases[] = {
      {"/absent", "404 Not Found"},         {"/odd", "599 <unknown status code>"},
      {"/moved", "404 Not Found"},          {"/nowhere", "302 Found"},
      {"/choices", "300 Multiple Choices"}, {"/unchanged", "304 Not Modified"}};
  for (const auto& [path, status] : cases) {
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    const auto spec = store.spec(false, dest, path);
    const auto events = run(spec);
    // Error text format: "Download error: HTTP", then the code and reason, then "from" and the URL
    // that was asked for, not the redirect target.
    const std::string text = std::string("Download error: HTTP ") + status + " from " + spec.url();
    // A failing status ends the task before any progress event, so the error is the only event.
    ASSERT_EQ(events.size(), 1u) << path;
    EXPECT_EQ(events[0].name, "download-error");
    EXPECT_EQ(events[0].payload, text);
    EXPECT_FALSE(fs::exists(dest));
  }
  const auto messages = crash.messages();
  // Exactly one crash message per case, in case order, so messages[0] belongs to "/absent".
  ASSERT_EQ(messages.size(), std::size(cases));
  EXPECT_EQ(
      messages[0].first,
      "installer download failed: Download error: HTTP 404 Not Found from " + store.url("/absent"));
  EXPECT_EQ(messages[0].second, qs::crash::Level::Error);
}

TEST_F(DownloadTask, EveryStatusFrom200To299IsASuccess) {
  fs::create_directories(dest.parent_path());
  store.file("/pkg.md5", qs::testing::md5_hex("package"));
  // Covers both ends of the success range and one value inside it.
  for (const int status : {200, 201, 299}) {
    SCOPED_TRACE(status);
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    store.on("/pkg", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content("package", "application/octet-stream");
    });
    // Each pass overwrites dest. The recorded names show that verify and complete still ran for
    // the non-200 statuses.
    run(store.spec(false, dest));
    EXPECT_EQ(
        recorder->names(),
        (std::vector<std::string>{"download-progress", "download-verifying", "download-complete"}));
    EXPECT_EQ(qs::testing::read_file(dest), "package");
  }
  EXPECT_TRUE(crash.messages().empty());
}

// Failures that come from the network or the disk: each ends in the error event alone (after any
// progress events), with its text, and leaves no file behind.
struct FailureCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  // Makes the server that the download address points at; answers the address.
  std::function<std::string(qs::testing::ReleaseStore&, std::vector<std::unique_ptr<RawServer>>&)>
      serve;
  // The error text must start with this. "HTTP error: " marks failures in the connection or the
  // response head, and "Download error: " marks failures in the body or the digest.
  std::string text_prefix;
  // The error text must contain this somewhere.
  std::string text_contains;
};

// Starts a RawServer and keeps it in keep so it stays alive until the run ends; returns its /pkg
// address.
std::string raw(std::vector<std::unique_ptr<RawServer>>& keep, RawServer::Script script) {
  keep.push_back(std::make_unique<RawServer>(std::move(script)));
  return keep.back()->url("/pkg");
}

TEST_F(DownloadTask, FailuresEndInTheErrorEventAndRemoveTheFile) {
  fs::create_directories(dest.parent_path());
  // Short enough for the stalled case to end quickly, and the expected text quotes these 300 ms.
  options.stall_timeout = 300ms;
  const std::string body = qs::testing::pattern_bytes(50000);
  const FailureCase cases[] = {
      {"dropped_mid_body",
       [](auto&, auto& keep) {
         return raw(keep, [](int fd, const std::atomic<bool>&) {
           RawServer::read_request(fd);
           // Promises 100000 bytes but sends 5000 and returns, so the body stops short.
           RawServer::send_all(
               fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'a'));
         });
       },
       "Download error: ", ""},
      {"huge_length_short_body",
       [](auto&, auto& keep) {
         return raw(keep, [](int fd, const std::atomic<bool>&) {
           RawServer::read_request(fd);
           // An enormous Content-Length followed by five bytes.
           RawServer::send_all(fd,
                               "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\nshort");
         });
       },
       "Download error: ", ""},
      {"stalled_body",
       [](auto&, auto& keep) {
         return raw(keep, [](int fd, const std::atomic<bool>& stopping) {
           RawServer::read_request(fd);
           RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
           // Sends 3 of 100 bytes, then keeps the connection open until the client closes it, the
           // server stops, or 10 s pass. Only the stall timeout can end the download sooner.
           RawServer::wait_for_peer_close(fd, stopping, 10s);
         });
       },
       "Download error: transfer stalled: no data received for 300 ms", ""},
      {"garbage_head",
       [](auto&, auto& keep) {
         return raw(keep, [](int fd, const std::atomic<bool>&) {
           RawServer::read_request(fd);
           // Replies with bytes that do not form a valid status line. The failure happens before
           // any body, hence the "HTTP error: " prefix.
           RawServer::send_all(fd, "\x01\x02 garbage \xFF\r\nnot: a head\r\n\r\n");
         });
       },
       "HTTP error: ", ""},
      {"redirect_loop",
       [](auto& s, auto&) {
         // The address redirects to itself. The client must give up, and its error text must
         // mention "redirect".
         s.on("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
         return s.url("/loop");
       },
       "HTTP error: ", "redirect"},
      {"refused_connection",
       [](auto&, auto&) {
         int port = 0;
         {
           // The probe binds a free port and is destroyed at the end of the block, so the address
           // most likely has nothing listening.
           RawServer probe([](int, const std::atomic<bool>&) {});
           port = probe.port();
         }
         return "http://127.0.0.1:" + std::to_string(port) + "/pkg";
       },
       "HTTP error: ", ""},
      {"digest_differs",
       [&](auto& s, auto&) {
         s.file("/good", body);
         // The checksum file states a digest other than the body's. The expected text comes from
         // mismatch_text, with the stated digest first and the computed one second.
         s.file("/pkg.md5", "00000000000000000000000000000000\n");
         return s.url("/good");
       },
       "Download error: " + qs::download::mismatch_text("00000000000000000000000000000000",
                                                        qs::testing::md5_hex(body)),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    std::vector<std::unique_ptr<RawServer>> keep;
    auto spec = store.spec(false, dest);
    // serve runs once per case, and the address is captured by value for the spec's url callable.
    spec.url = [u = c.serve(store, keep)] { return u; };
    // A stale file at the destination must also be gone after any failure.
    qs::testing::write_file(dest, "left over from before");
    const auto events = run(spec);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "download-error");
    const std::string text = events.back().payload.get<std::string>();
    EXPECT_TRUE(text.starts_with(c.text_prefix)) << text;
    EXPECT_NE(text.find(c.text_contains), std::string::npos) << text;
    // Something must follow the first ": ", so the cause is named and not left empty.
    EXPECT_GT(text.size(), text.find(": ") + 2) << "the error names its cause";
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_TRUE(events[i].name == "download-progress" || events[i].name == "download-verifying")
          << events[i].name;
    }
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(qs::download::partial_path(dest)));
    ASSERT_FALSE(crash.messages().empty());
    // Every failure goes to the crash reporter with the same text as the error event.
    EXPECT_EQ(crash.messages().back().first, "installer download failed: " + text);
  }
}

TEST_F(DownloadTask, ADestinationThatCannotBeCreatedIsAnIoError) {
  store.file("/pkg", "data");
  // The destination's folder does not exist, so creating the file fails before any progress event.
  const auto events = run(store.spec(false, store.dir() / "no-such-folder" / "pkg.exe"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "IO error: No such file or directory (os error 2)");
}

// The extension download keeps its status in a CcxDownloadState and emits ccx-prefixed events.
TEST_F(DownloadTask, TheExtensionReportsThroughItsStatusAndWakesAWaiter) {
  fs::create_directories(dest.parent_path());
  store.file("/pkg", "ccx bytes");
  store.file("/pkg.md5", qs::testing::md5_hex("ccx bytes"));
  // A checksum file whose content does not match the body's digest.
  store.file("/bad.md5", "ffff");
  qs::CcxDownloadState ccx;
  std::vector<std::string> status_at_emit;
  // Records the index of the status variant current at each emit, to fix the order between a
  // status change and an event.
  recorder->on_emit = [&](std::string_view name) {
    status_at_emit.push_back(std::string(name) + ":" +
                             std::to_string(qs::get_ccx_status(ccx).index()));
  };

  // A waiter armed before the download is woken by its outcome.
  auto waiter = ccx.notifier().arm(runtime.executor());
  auto woken = asio::co_spawn(runtime.executor(), waiter.wait_until(qs::rt::Clock::now() + 20s),
                              asio::use_future);
  // Runs without counters, so the fixture's counters stay at zero.
  auto events = run(store.spec(true, dest), false, ccx);
  EXPECT_TRUE(woken.get());
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));
  // The extension path sends no verifying event: just progress, then complete.
  EXPECT_EQ(recorder->names(),
            (std::vector<std::string>{"ccx-download-progress", "ccx-download-complete"}));
  // Pending (index 0) while the complete event went out: Ready follows it.
  EXPECT_EQ(status_at_emit.back(), "ccx-download-complete:0");

  recorder->events();
  // Same body, but the checksum comes from "/bad.md5", so verification fails.
  auto failing = store.spec(true, dest, "/pkg", "/bad.md5");
  auto waiter2 = ccx.notifier().arm(runtime.executor());
  auto woken2 = asio::co_spawn(runtime.executor(), waiter2.wait_until(qs::rt::Clock::now() + 20s),
                               asio::use_future);
  events = run(failing, false, ccx);
  EXPECT_TRUE(woken2.get());
  const std::string text = events.back().payload.get<std::string>();
  EXPECT_EQ(events.back().name, "ccx-download-error");
  // The Failed status carries exactly the text of the error event.
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxFailed{text}));
  // Failed (index 2) was set before the error event went out.
  EXPECT_EQ(status_at_emit.back(), "ccx-download-error:2");
  for (const auto& e : events) EXPECT_NE(e.name, "download-verifying");
  // Counters are untouched because this test never passes them to the task.
  EXPECT_EQ(counters->total, 0u);
  EXPECT_EQ(counters->downloaded, 0u);
  // Extension failures use their own crash message prefix.
  EXPECT_EQ(crash.messages().back().first, "CCX download failed: " + text);
}

TEST_F(DownloadTask, AMockAddressSimulatesFortySteps) {
  // A 2 ms step keeps the 40 simulated steps fast.
  options.simulation_step = 2ms;
  // Neither folder exists; the simulation creates the nested path itself.
  auto spec = store.spec(false, store.dir() / "fresh" / "nested" / "pkg.exe");
  spec.url = [] { return std::string("mock://release-store/QS_LatestVersion_WIN.exe"); };
  const auto events = run(spec);
  // 40 progress events and complete, with no verifying event.
  ASSERT_EQ(events.size(), 41u);
  for (std::size_t i = 0; i < 40; ++i) {
    // Each step adds 20,000,000 of 800,000,000 bytes. For example, step one reports 20,000,000,
    // which is 2.5 percent, at a fixed 50,000,000 bytes per second.
    const std::uint64_t done = 20'000'000 * (i + 1);
    EXPECT_EQ(
        events[i].payload,
        progress(800'000'000, done, static_cast<double>(done) / 800'000'000.0 * 100.0, 50'000'000));
  }
  EXPECT_EQ(events[40].name, "download-complete");
  EXPECT_EQ(qs::testing::read_file(store.dir() / "fresh" / "nested" / "pkg.exe"), "mock-artifact");
  // A mock address never touches the network.
  EXPECT_EQ(store.requests("/pkg") + store.requests("/pkg.md5"), 0);
  EXPECT_EQ(counters->total, 800'000'000u);
  EXPECT_EQ(counters->downloaded, 800'000'000u);
}

TEST_F(DownloadTask, TheSimulationSetsTheTotalAndLeavesTheDownloadedCountAsItWas) {
  options.simulation_step = 50ms;
  // Values that the simulation must leave as they are until its first step.
  counters->total = 7;
  counters->downloaded = 12345;
  auto spec = store.spec(false, store.dir() / "sim" / "pkg.exe");
  spec.url = [] { return std::string("mock://release-store/QS_LatestVersion_WIN.exe"); };
  // The first step sleeps before it counts anything: the counters as the start left them. One
  // worker thread runs the simulation and a watcher that looks at the counters at each of its
  // turns; the watcher's next turn is always queued while the simulation runs, so it comes before
  // the wake-up of the first step's sleep, however late the thread gets to run.
  qs::rt::Runtime single{1, 2};
  auto one = std::make_shared<qs::testing::RecordingApp>(single);
  std::promise<std::uint64_t> downloaded_at_total;
  auto seen = downloaded_at_total.get_future();
  // The closure outlives the coroutine, which reaches the test's locals through it.
  auto watch = [&]() -> qs::rt::Task<void> {
    auto ex = co_await asio::this_coro::executor;
    while (counters->total != 800'000'000u) co_await asio::post(ex, asio::use_awaitable);
    downloaded_at_total.set_value(counters->downloaded);
  };
  // Spawned before the download, so its first turn is already queued.
  single.spawn(watch());
  qs::testing::block_on(
      single, qs::download::download_artifact(one, spec, {counters, std::nullopt}, options));
  // The watcher must have finished by the time the download does.
  ASSERT_EQ(seen.wait_for(0s), std::future_status::ready);
  // The total was set while downloaded still held its earlier value.
  EXPECT_EQ(seen.get(), 12345u);
  EXPECT_EQ(counters->downloaded, 800'000'000u);
}

TEST_F(DownloadTask, WorkerThreadsNeverWaitForTheNetwork) {
  // One worker thread: the body is held back until a coroutine on that same thread has run,
  // which it can only do if the download is not blocking the thread while it waits for bytes.
  qs::rt::Runtime single{1, 2};
  auto one = std::make_shared<qs::testing::RecordingApp>(single);
  fs::create_directories(dest.parent_path());
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false, released = false;
  // The first call sends "first". At offset 5 the server thread blocks until released, then sends
  // "second"; the next call ends the body.
  store.on("/held", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) return sink.write("first", 5);
                                       if (offset == 5) {
                                         std::unique_lock lock(m);
                                         waiting = true;
                                         cv.notify_all();
                                         // Gives up after 10 s, so a blocked worker makes the test
                                         // fail instead of hanging.
                                         if (!cv.wait_for(lock, 10s, [&] { return released; }))
                                           return false;
                                         return sink.write("second", 6);
                                       }
                                       sink.done();
                                       return true;
                                     });
  });
  store.file("/pkg.md5", qs::testing::md5_hex("firstsecond"));
  // The closure outlives the coroutine, which reaches the test's locals through it.
  auto release_when_held = [&]() -> qs::rt::Task<void> {
    for (;;) {
      {
        std::lock_guard lock(m);
        if (waiting) {
          released = true;
          cv.notify_all();
          co_return;
        }
      }
      co_await qs::rt::sleep_for(1ms);
    }
  };
  single.spawn(release_when_held());
  qs::testing::block_on(
      single, qs::download::download_artifact(one, store.spec(false, dest, "/held"), {}, options));
  EXPECT_EQ(one->names().back(), "download-complete");
  EXPECT_EQ(qs::testing::read_file(dest), "firstsecond");
}

TEST_F(DownloadTask, AFullDiskEndsInAnIoErrorWithNoFileLeft) {
  fs::create_directories(dest.parent_path());
  // 4 MiB, four times the child's file size limit.
  store.file("/pkg", qs::testing::pattern_bytes(4 << 20));
  // Never compared with the body, because writing fails first.
  store.file("/pkg.md5", "whatever");
  // The child limits the size of files it may write to 1 MiB, as a full disk would.
  const auto child = qs::testing::run_fsize_child(store.url("/pkg") + " " + store.url("/pkg.md5") +
                                                  " " + dest.string() + " " +
                                                  store.ca().ca_file().string() + " 1048576");
  ASSERT_TRUE(child);
  const std::string& out = child->out;
  // The child exits normally; the write failure comes out as an error event, not a crash.
  EXPECT_EQ(child->status, 0) << out;
  EXPECT_NE(out.find("download-error \"IO error: File too large (os error 27)\""),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("download-complete"), std::string::npos) << out;
  // The partly written file is removed after the write error.
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
