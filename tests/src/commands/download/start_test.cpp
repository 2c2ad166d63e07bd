/*
 * Tests the start of the installer and extension downloads. Each case builds a DownloadSetup whose
 * specs point at a local ReleaseStore serving both packages and their digest files, and runs
 * start_installer_download on the fixture's runtime. It then reads what a RecordingApp received,
 * what the crash log holds, what the store was asked for and what lies on disk. The state() handed
 * to each start shares the fixture's progress counters, extension status and in-flight claims, so
 * several starts in one test see each other's claims. A start returns before a fetch ends, so
 * tests that expect a fetch wait on the recorder for a final event; derived fixtures plant links,
 * pipes and foreign folders and bound every wait so a blocking call ends the test instead of
 * hanging it.
 */
#include "src/commands/download/start.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "fixtures/as_user.hpp"
#include "fixtures/block_on.hpp"
#include "fixtures/bounded.hpp"
#include "fixtures/drives.hpp"
#include "fixtures/scoped_env.hpp"
#include "fsize_child.hpp"
#include "recording_app.hpp"
#include "release_store.hpp"
#include "src/commands/download/file_jobs.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Builds the payload a download-progress event is expected to carry. Every expectation made here
// has a speed of 0, and percent is passed as the caller computed it, e.g. progress(3, 1, (1.0 /
// 3.0) * 100.0) in the command-table test.
json progress(std::uint64_t total, std::uint64_t downloaded, double percent) {
  return json{{"total_bytes", total},
              {"downloaded_bytes", downloaded},
              {"percent", percent},
              {"speed_bps", 0}};
}

using qs::testing::ScopedEnv;

// Members are built in declaration order, so runtime exists before the recorder that takes it. The
// two ScopedEnv members leave both local-override variables unset for the whole test, so only a
// test that sets one itself copies a local file instead of fetching.
class StartDownload : public ::testing::Test {
 protected:
  // Points the installer and extension specs at the store's four paths and serves each package
  // with its MD5 hex digest followed by a newline. Every start in these tests therefore reads a
  // digest file that ends in a line break; the CA file and crash reporter go into the options each
  // start copies.
  void SetUp() override {
    setup.installer =
        store.spec(false, installer_dest, "/QS_LatestVersion_WIN.exe", "/QS_EXE_MD5.txt");
    setup.ccx = store.spec(true, ccx_dest, "/FRS_LatestVersion_CCX.ccx", "/FRS_CCX_MD5.txt");
    setup.options.verify.ca_file = store.ca().ca_file();
    setup.options.crash = crash.reporter();
    store.file("/QS_LatestVersion_WIN.exe", installer_bytes);
    store.file("/QS_EXE_MD5.txt", qs::testing::md5_hex(installer_bytes) + "\n");
    store.file("/FRS_LatestVersion_CCX.ccx", ccx_bytes);
    store.file("/FRS_CCX_MD5.txt", qs::testing::md5_hex(ccx_bytes) + "\n");
  }

  // Runs one start to its end on the runtime and returns its outcome. setup is copied into a new
  // shared DownloadSetup on each call, so a test may change setup between starts without touching
  // a task a previous start left running.
  qs::Outcome<void> start(bool installer, bool ccx_too) {
    return qs::testing::block_on(runtime,
                                 qs::download::start_installer_download(
                                     app, state(), installer, ccx_too,
                                     std::make_shared<qs::download::DownloadSetup>(setup)));
  }
  // A fresh start of the installer's download (and the extension's, with `ccx_too`), which must
  // fail at once, before any event or request, because its download folder `folder` is not this
  // user's alone.
  void expect_start_refused_for(const fs::path& folder, bool ccx_too) {
    // A fresh recorder, so the empty-events check below covers this start alone.
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    auto task = qs::download::start_installer_download(
        app, state(), true, ccx_too, std::make_shared<qs::download::DownloadSetup>(setup));
    // block_on_or_end ends the test under the name "start" if the task never finishes, rather than
    // letting a start that waits on something hang the run.
    const auto outcome = qs::testing::block_on_or_end(runtime, std::move(task), "start");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().display(),
              "IO error: the download folder is not private to this user: " + folder.string());
    // No event and no request to either package path: the folder check must refuse before any
    // progress event or network call.
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), 0);
    if (ccx_too) {
      EXPECT_EQ(store.requests("/FRS_LatestVersion_CCX.ccx"), 0);
    }
  }
  // The process state the starts share: the fixture's counters, status and claims.
  qs::ManagedState state() const {
    // Built anew for each start, but from the fixture's shared pointers and status, so the
    // counters, claims and extension status a start sets are what the test reads back afterwards.
    qs::ManagedState state;
    state.progress = counters;
    state.ccx_download = ccx;
    state.downloads_in_flight = in_flight;
    return state;
  }

  qs::rt::Runtime runtime{2, 2};
  std::shared_ptr<qs::testing::RecordingApp> recorder =
      std::make_shared<qs::testing::RecordingApp>(runtime);
  qs::AppHandlePtr app = recorder;
  std::shared_ptr<qs::DownloadProgress> counters = std::make_shared<qs::DownloadProgress>();
  qs::CcxDownloadState ccx;
  std::shared_ptr<qs::InFlightDownloads> in_flight = std::make_shared<qs::InFlightDownloads>();
  qs::testing::CrashLog crash;
  qs::testing::ReleaseStore store;
  qs::download::DownloadSetup setup;
  // Both destinations share the folder appdata/id, which does not exist when a test begins; a
  // start has to make it, and the NothingAskedFor test checks that a start asked for nothing does
  // not.
  fs::path installer_dest = store.dir() / "appdata" / "id" / "QuarroStudioInstaller.exe";
  fs::path ccx_dest = store.dir() / "appdata" / "id" / "QuarroStudio-FRS.ccx";
  // Package sizes that reappear in the expectations: 200000 is the total and downloaded count a
  // completed or reused installer reports.
  std::string installer_bytes = qs::testing::pattern_bytes(200000);
  std::string ccx_bytes = qs::testing::pattern_bytes(5000);
  // A ScopedEnv given nullopt leaves the variable unset, so a local override present in the
  // environment of the test run cannot turn a fetch into a copy.
  ScopedEnv no_local_installer{qs::download::kLocalInstallerVariable, std::nullopt};
  ScopedEnv no_local_ccx{qs::download::kLocalCcxVariable, std::nullopt};
};

// With neither package asked for, the start still marks the extension CcxNotRequested, but prints
// nothing, emits nothing and does not even make the download folder.
TEST_F(StartDownload, NothingAskedForOnlyMarksTheExtensionNotRequested) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(false, false).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxNotRequested{}));
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_FALSE(fs::exists(installer_dest.parent_path()));
}

// The start prints the download address and returns at once with the extension still
// CcxNotRequested. The transfer then runs as a task, so the test waits for its final event before
// checking the file and the counters, which end at 200000 of 200000, 100 percent.
TEST_F(StartDownload, AFreshInstallerDownloadRunsAsATaskAfterTheCommandReturns) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, false).ok());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[RUDU-INSTALLER] Downloading installer from: " +
                     store.url("/QS_LatestVersion_WIN.exe") + "\n");
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxNotRequested{}));
  ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
  EXPECT_EQ(recorder->names().back(), "download-complete");
  EXPECT_EQ(qs::testing::read_file(installer_dest), installer_bytes);
  EXPECT_EQ(qs::download::get_download_progress(*counters),
            (qs::download::DownloadProgressEvent{200000, 200000, 100.0, 0}));
}

// A local override is copied straight to the destination: exactly two events, a progress event
// whose total and downloaded are the 15 bytes of "local installer", then download-complete.
// Neither the digest nor the package is requested, so a local file is not checked against the
// published digest.
TEST_F(StartDownload, ALocalInstallerIsCopiedWithoutDigestOrTask) {
  qs::testing::write_file(store.dir() / "local" / "setup.exe", "local installer");
  ScopedEnv local(qs::download::kLocalInstallerVariable,
                  (store.dir() / "local" / "setup.exe").string());
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, false).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[RUDU-INSTALLER] Using local installer: " +
                (store.dir() / "local" / "setup.exe").string() + "\n");
  const auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, progress(15, 15, 100.0));
  EXPECT_EQ(events[1].name, "download-complete");
  EXPECT_EQ(qs::testing::read_file(installer_dest), "local installer");
  EXPECT_EQ(counters->total, 15u);
  EXPECT_EQ(counters->downloaded, 15u);
  EXPECT_EQ(store.requests("/QS_EXE_MD5.txt") + store.requests("/QS_LatestVersion_WIN.exe"), 0);
}

// When the override names the destination itself, the file is left as it is and reported whole:
// "already where it belongs" is 24 bytes, so the event and the counters both read 24 of 24 at 100
// percent, and the digest file is not fetched.
TEST_F(StartDownload, ALocalInstallerThatIsTheDestinationItselfIsAlreadyInPlace) {
  qs::testing::write_file(installer_dest, "already where it belongs");
  ScopedEnv local(qs::download::kLocalInstallerVariable, installer_dest.string());
  ::testing::internal::CaptureStdout();
  auto outcome = start(true, false);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.ok()) << outcome.error().display();
  EXPECT_EQ(qs::testing::read_file(installer_dest), "already where it belongs");
  EXPECT_EQ(recorder->names(),
            (std::vector<std::string>{"download-progress", "download-complete"}));
  EXPECT_EQ(recorder->events()[0].payload, progress(24, 24, 100.0));
  EXPECT_EQ(qs::download::get_download_progress(*counters),
            (qs::download::DownloadProgressEvent{24, 24, 100.0, 0}));
  EXPECT_EQ(store.requests("/QS_EXE_MD5.txt"), 0);
}

// The file is written below program_drives(data) in the folder d, and XDG_DATA_HOME points at
// data, so the override's drive D resolves there. Both rows name the same file, one with
// backslashes and an upper-case letter, one with forward slashes and a lower-case letter.
TEST_F(StartDownload, ALocalInstallerGivenAsAWindowsDrivePathIsFoundOnItsDrive) {
  const fs::path data = store.dir() / "data";
  qs::testing::write_file(qs::testing::program_drives(data) / "d" / "Setups" / "setup.exe",
                          "from drive D");
  ScopedEnv data_home("XDG_DATA_HOME", data.string());
  const std::pair<const char*, std::string> cases[] = {
      {"backslashes", "D:\\Setups\\setup.exe"},
      {"forward_slashes", "d:/Setups/setup.exe"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // Each row removes the previous row's copy and takes a fresh recorder, so the checks below see
    // only this row's file and events.
    fs::remove(installer_dest);
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    ScopedEnv local(qs::download::kLocalInstallerVariable, value);
    ::testing::internal::CaptureStdout();
    auto outcome = start(true, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_TRUE(out.starts_with("[RUDU-INSTALLER] Using local installer: ")) << out;
    EXPECT_EQ(qs::testing::read_file(installer_dest), "from drive D");
    EXPECT_EQ(recorder->names().back(), "download-complete");
    EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), 0);
  }
}

// 3 << 20 is 3 MiB, three times the 1048576-byte limit the child runs under, so the copy must fail
// partway. The child's output must carry the start's outcome with the system's EFBIG text and no
// download-complete, and the partly written destination must be gone.
TEST_F(StartDownload, ALocalCopyThatFailsRemovesWhatItWroteAndReportsTheSystemError) {
  qs::testing::write_file(store.dir() / "local" / "big.exe", qs::testing::pattern_bytes(3 << 20));
  // The child may write files of at most 1 MiB, as a full disk would allow.
  const auto child =
      qs::testing::run_fsize_child("local " + (store.dir() / "local" / "big.exe").string() + " " +
                                   installer_dest.string() + " 1048576");
  ASSERT_TRUE(child);
  const std::string& out = child->out;
  EXPECT_EQ(child->status, 0) << out;
  EXPECT_NE(out.find("outcome IO error: File too large (os error 27)"), std::string::npos) << out;
  EXPECT_EQ(out.find("download-complete"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(installer_dest));
}

// Neither an empty value nor a path to a missing file counts as an override: each falls back to
// the download, prints the Downloading line and completes. The destination is removed and the
// recorder replaced so the second value starts from nothing.
TEST_F(StartDownload, AnOverrideThatNamesNothingUsableIsIgnored) {
  for (const std::string& value : {std::string(), (store.dir() / "absent.exe").string()}) {
    ScopedEnv local(qs::download::kLocalInstallerVariable, value);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(start(true, false).ok());
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with(
        "[RUDU-INSTALLER] Downloading installer"));
    ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
    EXPECT_EQ(recorder->names().back(), "download-complete");
    fs::remove(installer_dest);
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
  }
}

// A folder passed as the extension's override fails the whole command with an IO error, emits
// nothing, and leaves the extension's status at CcxPending rather than marking it ready or not
// requested.
TEST_F(StartDownload, AnExtensionOverrideNamingAFolderFailsTheCommandAndStaysPending) {
  fs::create_directories(store.dir() / "a-folder");
  ScopedEnv local(qs::download::kLocalCcxVariable, (store.dir() / "a-folder").string());
  ::testing::internal::CaptureStdout();
  auto outcome = start(false, true);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().display().starts_with("IO error: ")) << outcome.error().display();
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxPending{}));
  EXPECT_TRUE(recorder->events().empty());
}

// A file named blocker stands where the destination's folder should be, so making the folder fails
// with ENOTDIR (os error 20). The extension was CcxReady beforehand and is still CcxReady
// afterwards, which shows the command returned before reaching the extension's part even though
// ccx_too was true.
TEST_F(StartDownload, AFailedInstallerStartEndsTheCommandBeforeTheExtension) {
  qs::testing::write_file(store.dir() / "blocker", "a file where a folder should be");
  setup.installer.dest_path = [this] {
    return store.dir() / "blocker" / "QuarroStudioInstaller.exe";
  };
  qs::set_ccx_status(ccx, qs::CcxReady{});
  ::testing::internal::CaptureStdout();
  auto outcome = start(true, true);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "IO error: Not a directory (os error 20)");
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));
  EXPECT_TRUE(recorder->events().empty());
}

// Both files already hold the published bytes, so each is checked against its digest and reused
// without fetching the package. The installer reports progress, verifying and complete, the
// extension progress and complete, all before the start returns, which is why no wait precedes the
// checks.
TEST_F(StartDownload, ACachedFileWithAMatchingDigestIsReused) {
  qs::testing::write_file(installer_dest, installer_bytes);
  qs::testing::write_file(ccx_dest, ccx_bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, true).ok());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{
                                   "download-progress", "download-verifying", "download-complete",
                                   "ccx-download-progress", "ccx-download-complete"}));
  EXPECT_EQ(recorder->events()[0].payload, progress(200000, 200000, 100.0));
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));
  EXPECT_EQ(counters->total, 200000u);
  EXPECT_EQ(counters->downloaded, 200000u);
  EXPECT_EQ(
      store.requests("/QS_LatestVersion_WIN.exe") + store.requests("/FRS_LatestVersion_CCX.ccx"),
      0);
  EXPECT_TRUE(crash.messages().empty());
}

// A cached file whose digest differs is reported once as a warning naming the expected digest
// before the found one, then fetched again by a task. The first progress event reports the 11
// bytes of "stale bytes" found on disk, and exactly one request for the package is made.
TEST_F(StartDownload, ACachedFileThatFailsItsCheckIsRemovedReportedAndDownloadedAgain) {
  qs::testing::write_file(installer_dest, "stale bytes");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, false).ok());
  ::testing::internal::GetCapturedStdout();
  const auto messages = crash.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first,
            "installer checksum mismatch (cached), re-downloading: Download error: " +
                qs::download::mismatch_text(qs::testing::md5_hex(installer_bytes),
                                            qs::testing::md5_hex("stale bytes")));
  EXPECT_EQ(messages[0].second, qs::crash::Level::Warning);
  ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
  const auto names = recorder->names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
            (std::vector<std::string>{"download-progress", "download-verifying"}));
  EXPECT_EQ(recorder->events()[0].payload, progress(11, 11, 100.0));
  EXPECT_EQ(names.back(), "download-complete");
  EXPECT_EQ(qs::testing::read_file(installer_dest), installer_bytes);
  EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), 1);
}

// /gone.exe is not served, so the new task fails. Counters at 0 after a progress event that had
// reported 11 of 11 show the start cleared them before handing over; the crash log then holds the
// cache warning followed by the task's error, and no file is left at the destination.
TEST_F(StartDownload, ACachedFileThatFailsItsCheckResetsTheCountersBeforeTheNewTask) {
  // The new download fails at its status, so it never sets the counters itself: what they show
  // afterwards is what the start left.
  qs::testing::write_file(installer_dest, "stale bytes");
  setup.installer = store.spec(false, installer_dest, "/gone.exe", "/QS_EXE_MD5.txt");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, false).ok());
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{"download-progress", "download-verifying",
                                                         "download-error"}));
  EXPECT_EQ(counters->total, 0u);
  EXPECT_EQ(counters->downloaded, 0u);
  const auto messages = crash.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, qs::crash::Level::Warning);
  EXPECT_EQ(messages[1].second, qs::crash::Level::Error);
  EXPECT_FALSE(fs::exists(installer_dest));
}

TEST_F(StartDownload, ASecondStartLeavesARunningDownloadAlone) {
  // The transfer is held after its first bytes until the second start has returned.
  std::promise<void> second_returned;
  store.on("/QS_LatestVersion_WIN.exe",
           [body = installer_bytes, held = second_returned.get_future().share()](
               const httplib::Request&, httplib::Response& res) {
             // Serves the body in pieces of at most 50000 bytes. Every piece after the first waits
             // on the shared future, at most 60 seconds, so the server thread is freed even if the
             // test fails before releasing it.
             res.set_content_provider(body.size(), "application/octet-stream",
                                      [body, held](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (offset > 0) (void)held.wait_for(60s);
                                        const std::size_t n =
                                            std::min<std::size_t>(50000, body.size() - offset);
                                        return sink.write(body.data() + offset, n);
                                      });
           });
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start(true, false).ok());
  // The first task is writing the file now; the second start must not check, remove or refetch it.
  const fs::path partial = qs::download::partial_path(installer_dest);
  // Up to 6000 polls of 5 ms, 30 seconds in all, for the partial file to appear.
  for (int i = 0; i < 6000 && !fs::exists(partial); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fs::exists(partial)) << "the first task never began writing";
  // The second start runs while the transfer is held; it must return ok without a second request
  // to the package or to its digest.
  EXPECT_TRUE(start(true, false).ok());
  // Releasing the held pieces only now keeps the first task mid-transfer for the whole of the
  // second start.
  second_returned.set_value();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
  // One complete and no error: the second start neither ran a download of its own nor disturbed
  // the first.
  EXPECT_EQ(recorder->named("download-complete").size(), 1u);
  EXPECT_TRUE(recorder->named("download-error").empty());
  EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), 1);
  EXPECT_EQ(store.requests("/QS_EXE_MD5.txt"), 1);
  EXPECT_TRUE(crash.messages().empty());
  EXPECT_EQ(qs::testing::read_file(installer_dest), installer_bytes);

  // Once it has ended, a new start checks the file on disk as usual.
  EXPECT_TRUE(start(true, false).ok());
  // The third start reuses the finished file before returning, so a second download-complete is
  // already recorded without a wait, and the digest is fetched a second time.
  EXPECT_EQ(recorder->named("download-complete").size(), 2u);
  EXPECT_EQ(store.requests("/QS_EXE_MD5.txt"), 2);
}

// held stays in scope to the end of the test, so the start finds the extension's destination
// claimed; it returns ok, emits nothing and keeps the CcxReady status set here.
TEST_F(StartDownload, AStartThatFindsTheExtensionClaimedLeavesItsStatusAsItIs) {
  // Another start of the extension holds its claim: it has reported the package in place.
  auto held = qs::InFlightDownloads::claim(in_flight, ccx_dest);
  ASSERT_TRUE(held);
  qs::set_ccx_status(ccx, qs::CcxReady{});
  EXPECT_TRUE(start(false, true).ok());
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));
  EXPECT_TRUE(recorder->events().empty());
}

// Three ways the extension reaches its destination: copied from a local override while a cached
// file is present too, a cached file that passes its digest, and a fetch with no file on disk. In
// each the start must give up its claim on the destination before it emits ccx-download-complete.
TEST_F(StartDownload, AnExtensionPutInPlaceIsFreeForANewStartBeforeItIsReported) {
  struct Case {
    const char* name;
    bool local;
    bool cached;
  };
  for (const Case c : {Case{"local_copy", true, true}, Case{"cached_file", false, true},
                       Case{"downloaded", false, false}}) {
    SCOPED_TRACE(c.name);
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    qs::testing::write_file(store.dir() / "local.ccx", ccx_bytes);
    if (c.cached) {
      qs::testing::write_file(ccx_dest, ccx_bytes);
    } else {
      fs::remove(ccx_dest);
    }
    ScopedEnv local(qs::download::kLocalCcxVariable,
                    c.local ? std::optional((store.dir() / "local.ccx").string()) : std::nullopt);
    // When the package is reported in place, a start made at that moment can take the artifact.
    std::optional<bool> free_at_complete;
    // Runs as each event is emitted; on the complete event it tries to take the claim and keeps
    // only whether that worked. The claim object is a temporary, gone by the end of that
    // statement, so it does not stand in the next case's way.
    recorder->on_emit = [&](std::string_view name) {
      if (name == "ccx-download-complete")
        free_at_complete = static_cast<bool>(qs::InFlightDownloads::claim(in_flight, ccx_dest));
    };
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(start(false, true).ok());
    ::testing::internal::GetCapturedStdout();
    // A download goes on in a task of its own after the start has returned.
    ASSERT_TRUE(recorder->wait_for_any({"ccx-download-complete", "ccx-download-error"}));
    EXPECT_EQ(recorder->names().back(), "ccx-download-complete");
    EXPECT_EQ(free_at_complete, std::optional(true));
    // The status is set just after the event.
    for (;;) {
      // Arms the notifier before reading the status, so a change made between the read and the
      // wait still wakes it; each wait is bounded at 30 seconds.
      auto waiter = ccx.notifier().arm(runtime.executor());
      if (!std::holds_alternative<qs::CcxPending>(qs::get_ccx_status(ccx))) break;
      ASSERT_TRUE(qs::testing::block_on(runtime, waiter.wait_until(qs::rt::Clock::now() + 30s)));
    }
    EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));
  }
  // Only the downloaded case fetches: the local copy wins over the cached file it finds, and the
  // cached file is reused, so one request covers all three cases.
  EXPECT_EQ(store.requests("/FRS_LatestVersion_CCX.ccx"), 1);
}

// What one start child printed: its events, crash reports and outcome.
struct ChildRun {
  // -1 until the child has been run; otherwise pclose's wait status, which is 0 only when the
  // child exited with 0.
  int status = -1;
  std::vector<std::string> lines;
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The names of download-* events only, in order: crash, outcome and printed lines start
  // otherwise and are left out. A line "download-progress {...}" gives "download-progress".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with("download-")) out.push_back(l.substr(0, l.find(' ')));
    }
    return out;
  }
};

// Runs the start child built at QS_START_CHILD with the given space-separated arguments, reads all
// its standard output, then splits it on newlines. A final newline makes no empty line: for
// "a\nb\n" at reaches the size after "b" and the loop stops; for "a\nb", find returns npos, min
// turns it into the size, and "b" is kept.
ChildRun run_start_child(const std::string& arguments) {
  ChildRun run;
  FILE* child = ::popen((std::string(QS_START_CHILD) + " " + arguments).c_str(), "r");
  // A failed popen leaves status at -1 and no lines, which the callers' status checks catch.
  if (!child) return run;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, child)) out.append(buf, n);
  run.status = ::pclose(child);
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    run.lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return run;
}

// Two processes, not two starts in one process, so nothing in memory is shared and only what is on
// disk can make them share one download.
TEST_F(StartDownload, TwoInstallerProcessesStartedTogetherShareOneDownload) {
  // The package takes about two seconds to arrive; the second process starts while the first is
  // writing it.
  store.paced_file("/QS_LatestVersion_WIN.exe", installer_bytes, 20, 100ms);
  // The four arguments in the child's order: package address, digest address, destination and CA
  // file.
  const std::string arguments = store.url("/QS_LatestVersion_WIN.exe") + " " +
                                store.url("/QS_EXE_MD5.txt") + " " + installer_dest.string() + " " +
                                store.ca().ca_file().string();
  fs::create_directories(installer_dest.parent_path());
  // The first child runs on another thread; the second is started only once the first's partial
  // file exists, after up to 4000 polls of 5 ms, 20 seconds.
  auto first = std::async(std::launch::async, [&] { return run_start_child(arguments); });
  const fs::path partial = qs::download::partial_path(installer_dest);
  for (int i = 0; i < 4000 && !fs::exists(partial); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(partial)) << "the first process never began writing";
  // run_start_child blocks until the second child exits, and first.get() then until the first
  // does.
  const ChildRun second = run_start_child(arguments);
  const ChildRun one = first.get();

  // The first downloads and verifies as if alone.
  EXPECT_EQ(one.status, 0);
  ASSERT_FALSE(one.events().empty());
  EXPECT_EQ(one.events().back(), "download-complete");
  EXPECT_TRUE(one.has("outcome ok"));
  // The second waits for it, then reuses the finished package after checking it.
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(second.has("[RUDU-INSTALLER] Waiting for another installer to finish with: " +
                         installer_dest.string()));
  // The second process emits just the sequence a reused cached file gives, with the full 200000 of
  // 200000 bytes; the expected line's keys are in the sorted order nlohmann::json prints objects
  // in.
  EXPECT_EQ(second.events(), (std::vector<std::string>{"download-progress", "download-verifying",
                                                       "download-complete"}));
  EXPECT_TRUE(second.has(
      R"(download-progress {"downloaded_bytes":200000,"percent":100.0,"speed_bps":0,"total_bytes":200000})"));
  EXPECT_TRUE(second.has("outcome ok"));
  for (const auto* run : {&one, &second}) {
    for (const auto& line : run->lines) EXPECT_FALSE(line.starts_with("crash ")) << line;
  }
  // One package request in all, but two digest requests: each process checks the package against
  // the published digest.
  EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), 1);
  EXPECT_EQ(store.requests("/QS_EXE_MD5.txt"), 2);
  EXPECT_EQ(qs::testing::read_file(installer_dest), installer_bytes);
  // The partial file is gone once both have finished.
  EXPECT_FALSE(fs::exists(partial));
}

// total 3 and downloaded 1 give about 33.33 percent; the expectation uses the expression (1.0 /
// 3.0) * 100.0, and the doubles must match exactly.
TEST_F(StartDownload, TheCommandsAreInTheTable) {
  counters->total = 3;
  counters->downloaded = 1;
  qs::CommandTable table(runtime, qs::CommandContext{app, state()});
  qs::download::register_download_commands(table,
                                           std::make_shared<qs::download::DownloadSetup>(setup));
  // Hands one command to the table and blocks until its answer callback fires; take must accept
  // it. The promise lives until f.get() returns, so the callback's reference to it stays good.
  auto call = [&](std::string name, json args) {
    std::promise<qs::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(table.take(
        {std::move(name), qs::Payload(std::move(args)), [&p](qs::Answer a) { p.set_value(a); }}));
    return f.get();
  };
  const auto polled = call("get_download_progress", json::object());
  EXPECT_TRUE(polled.ok);
  EXPECT_EQ(json(polled.value), progress(3, 1, (1.0 / 3.0) * 100.0));

  // CcxReady is set first so the rejected call can show it changed nothing: a missing includeCcx
  // is refused before the start runs.
  qs::set_ccx_status(ccx, qs::CcxReady{});
  const auto rejected = call("start_installer_download", json{{"includeInstaller", true}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.value,
            "invalid args `includeCcx` for command `start_installer_download`: command "
            "start_installer_download missing required key includeCcx");
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxReady{}));

  // Both flags false: the command answers ok with a null value and marks the extension
  // CcxNotRequested.
  const auto done =
      call("start_installer_download", json{{"includeInstaller", false}, {"includeCcx", false}});
  EXPECT_TRUE(done.ok);
  EXPECT_TRUE(done.value.is_null());
  EXPECT_EQ(qs::get_ccx_status(ccx), qs::CcxDownloadStatus(qs::CcxNotRequested{}));
}

// Files that someone else put where the start and its download keep theirs: links, pipes,
// folders. Nothing may be written through a link or wait on a pipe; a call that would is ended by
// the bounded waits below.
class StartWithPlantedFiles : public StartDownload {
 protected:
  // What a row plants at a path: a link to the victim, to nothing or to a pipe, a pipe itself, an
  // ordinary file of old bytes, or an empty folder.
  enum class Kind { LinkToVictim, DanglingLink, LinkToFifo, Fifo, StaleFile, EmptyFolder };
  struct Row {
    const char* name;
    Kind kind;
  };

  // Puts `kind` at `at`. A link names the victim (which holds `victim_bytes`), a dangling link a
  // file that must never be made, a pipe's link a pipe beside it.
  void plant(Kind kind, const fs::path& at) {
    // The parent is made and the victim written for every kind, so every row can check the victim
    // afterwards.
    fs::create_directories(at.parent_path());
    qs::testing::write_file(victim(), victim_bytes);
    switch (kind) {
      case Kind::LinkToVictim:
        fs::create_symlink(victim(), at);
        break;
      case Kind::DanglingLink:
        fs::create_symlink(made_through_link(), at);
        break;
      case Kind::LinkToFifo:
        // For LinkToFifo the pipe sits at store.dir()/pipe, which next_row removes. An ASSERT
        // failing here returns from plant only, so the test body goes on with whatever is at the
        // path.
        ASSERT_EQ(::mkfifo((store.dir() / "pipe").c_str(), 0666), 0);
        fs::create_symlink(store.dir() / "pipe", at);
        break;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
        break;
      case Kind::StaleFile:
        qs::testing::write_file(at, "stale partial bytes");
        break;
      case Kind::EmptyFolder:
        fs::create_directories(at);
        break;
    }
  }
  // Contents compared by digest: a package's bytes make an unreadable failure message.
  void expect_nothing_made_through_a_link() const {
    // symlink_status, so a victim replaced by a link fails the check instead of being followed;
    // the victim must still hold its bytes and the dangling link's target must not exist.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim())));
    EXPECT_EQ(qs::testing::md5_hex(qs::testing::read_file(victim())),
              qs::testing::md5_hex(victim_bytes));
    EXPECT_FALSE(fs::exists(made_through_link()));
  }
  // The destination must be a regular file, not a link, with the package's bytes, and no partial
  // entry of any kind, a dangling link included, may remain beside it.
  void expect_the_package_in_place() const {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installer_dest)));
    EXPECT_EQ(qs::testing::md5_hex(qs::testing::read_file(installer_dest)),
              qs::testing::md5_hex(installer_bytes));
    EXPECT_FALSE(fs::exists(fs::symlink_status(qs::download::partial_path(installer_dest))));
  }
  // A fresh recorder and an empty download folder for the next row.
  void next_row() {
    recorder = std::make_shared<qs::testing::RecordingApp>(runtime);
    app = recorder;
    // Crash messages so far, so new_crash_messages reports only this row's.
    crash_before = crash.messages().size();
    std::error_code ec;
    // Error codes are taken so that paths a row never made are skipped without throwing.
    fs::remove_all(installer_dest.parent_path(), ec);
    fs::remove_all(store.dir() / "pipe", ec);
    fs::remove_all(made_through_link(), ec);
  }
  std::vector<std::pair<std::string, qs::crash::Level>> new_crash_messages() const {
    const auto all = crash.messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(crash_before), all.end()};
  }
  // The fixture's start, but bounded: a start that waits on a pipe ends the test under the given
  // name rather than hanging it.
  qs::Outcome<void> start_or_end(bool installer, bool ccx_too) {
    auto task = qs::download::start_installer_download(
        app, state(), installer, ccx_too, std::make_shared<qs::download::DownloadSetup>(setup));
    return qs::testing::block_on_or_end(runtime, std::move(task), "start_installer_download");
  }
  // Bounded by kAnswerLimit; a task that never emits a final event ends the test as stuck.
  void wait_for_the_download_or_end() {
    if (!recorder->wait_for_any({"download-complete", "download-error"}, qs::testing::kAnswerLimit))
      qs::testing::end_stuck_test("the download task");
  }

  fs::path victim() const { return store.dir() / "victim"; }
  fs::path made_through_link() const { return store.dir() / "made-through-link"; }
  std::string victim_bytes = "the victim's own bytes";
  std::size_t crash_before = 0;
};

// Whatever sits at the partial path, the download replaces it: it neither writes through a link
// into the victim or the dangling link's target nor waits on a pipe, and reports no crash.
TEST_F(StartWithPlantedFiles, APartialFileOfAnyKindIsReplacedByTheDownload) {
  const Row rows[] = {
      {"link_to_victim", Kind::LinkToVictim}, {"dangling_link", Kind::DanglingLink},
      {"link_to_fifo", Kind::LinkToFifo},     {"fifo", Kind::Fifo},
      {"stale_file", Kind::StaleFile},        {"empty_folder", Kind::EmptyFolder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    next_row();
    plant(row.kind, qs::download::partial_path(installer_dest));
    ::testing::internal::CaptureStdout();
    const auto outcome = start_or_end(true, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    wait_for_the_download_or_end();
    EXPECT_EQ(recorder->names().back(), "download-complete");
    expect_the_package_in_place();
    expect_nothing_made_through_a_link();
    EXPECT_TRUE(new_crash_messages().empty());
  }
}

TEST_F(StartWithPlantedFiles,
       ADestinationThatIsNotARegularFileFailsTheReuseCheckAndIsFetchedAgain) {
  // The victim holds the published package itself: even so, a link is not the package.
  victim_bytes = installer_bytes;
  // Each kind is found not to be a regular file, reported as a cache warning and fetched again;
  // the warning carries that IO error, not a digest mismatch, even where the link leads to
  // matching bytes.
  const Row rows[] = {
      {"fifo", Kind::Fifo},
      {"link_to_victim", Kind::LinkToVictim},
      {"link_to_fifo", Kind::LinkToFifo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    next_row();
    plant(row.kind, installer_dest);
    // Requests so far, so the row's single refetch is checked as one more.
    const int fetched = store.requests("/QS_LatestVersion_WIN.exe");
    ::testing::internal::CaptureStdout();
    const auto outcome = start_or_end(true, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    wait_for_the_download_or_end();
    const auto messages = new_crash_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first,
              "installer checksum mismatch (cached), re-downloading: IO error: not a regular file");
    EXPECT_EQ(messages[0].second, qs::crash::Level::Warning);
    const auto names = recorder->names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
              (std::vector<std::string>{"download-progress", "download-verifying"}));
    EXPECT_EQ(names.back(), "download-complete");
    EXPECT_EQ(store.requests("/QS_LatestVersion_WIN.exe"), fetched + 1);
    expect_the_package_in_place();
    expect_nothing_made_through_a_link();
  }
}

// lock_path_for gives the package's lock path. Whatever non-regular entry is there, the start
// fails with an IO error naming that path before any event, and no package is made.
TEST_F(StartWithPlantedFiles, ALockPathThatIsNotARegularFileIsAClearIoError) {
  const Row rows[] = {
      {"dangling_link", Kind::DanglingLink},
      {"link_to_victim", Kind::LinkToVictim},
      {"fifo", Kind::Fifo},
      {"folder", Kind::EmptyFolder},
  };
  const fs::path lock = qs::download::lock_path_for(installer_dest);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    next_row();
    plant(row.kind, lock);
    const auto outcome = start_or_end(true, false);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().display(),
              "IO error: the package's lock is not a regular file: " + lock.string());
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_FALSE(fs::exists(installer_dest));
    expect_nothing_made_through_a_link();
  }
}

TEST_F(StartWithPlantedFiles, ALocalOverrideIsFollowedThroughALinkButAPipeIsAnIoError) {
  const fs::path local = store.dir() / "local" / "setup.exe";
  const fs::path link = store.dir() / "local" / "link-to-setup.exe";
  const fs::path pipe = store.dir() / "local" / "pipe.exe";
  qs::testing::write_file(local, "local installer");
  // A link to the local file and a pipe beside it, made once and used by the three blocks below.
  fs::create_symlink(local, link);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);

  // The user's own link is theirs to make: what it names is copied.
  {
    // The override is a link the user made, so it is followed and the named file's bytes are
    // copied to a regular destination.
    next_row();
    ScopedEnv over(qs::download::kLocalInstallerVariable, link.string());
    ::testing::internal::CaptureStdout();
    const auto outcome = start_or_end(true, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installer_dest)));
    EXPECT_EQ(qs::testing::read_file(installer_dest), "local installer");
    EXPECT_EQ(recorder->names().back(), "download-complete");
  }
  // A destination that is a link to the local file is replaced by a copy, not taken as in place.
  {
    // next_row removed the folder, so it is made again to hold, at the destination, a link to the
    // override's own file.
    next_row();
    fs::create_directories(installer_dest.parent_path());
    fs::create_symlink(local, installer_dest);
    ScopedEnv over(qs::download::kLocalInstallerVariable, local.string());
    ::testing::internal::CaptureStdout();
    const auto outcome = start_or_end(true, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    // The destination becomes a regular copy while the local file stays a regular file with its
    // bytes: replacing the link did not write through it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installer_dest)));
    EXPECT_EQ(qs::testing::read_file(installer_dest), "local installer");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(local)));
  }
  // A pipe is never waited on.
  {
    // A pipe as the override fails the start with the same IO error the reuse check gives, no
    // destination entry appears and the local file is untouched.
    next_row();
    ScopedEnv over(qs::download::kLocalInstallerVariable, pipe.string());
    ::testing::internal::CaptureStdout();
    const auto outcome = start_or_end(true, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().display(), "IO error: not a regular file");
    EXPECT_TRUE(recorder->named("download-complete").empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer_dest)));
    EXPECT_EQ(qs::testing::read_file(local), "local installer");
  }
}

// The download folder of a user with no home lies in "/tmp", which every user can write: another
// user may have made it first, to swap the verified package before it runs or to hold its lock.
// Only a real folder of this user's that no one else can write is used, and it is made private.
class StartInASharedBase : public StartDownload {
 protected:
  // What plant puts at the download folder's path before a row runs.
  enum class Planted {
    Nothing,
    OwnPrivate,
    OwnReadable,
    OwnGroupWritable,
    OwnWorldWritable,
    OthersPrivate,
    OthersWorldWritable,
    LinkToOwnPrivate,
    DanglingLink,
    File,
    Fifo,
  };
  struct Row {
    const char* name;
    Planted planted;
    // Whether make_folder must accept the path: true only for no entry, or this user's own real
    // folder that group and others may at most read and enter.
    bool used;
  };
  // The owner given to others' planted folders; chown to another user needs privilege, so the rows
  // that use it need the test to run as root.
  static constexpr uid_t kOtherUser = 65534;

  // Set in the constructor because StartDownload::SetUp replaces only the specs, CA file and crash
  // reporter, so this option survives it.
  StartInASharedBase() {
    setup.options.folder_base = [] { return qs::download::FolderBase::Shared; };
  }
  void SetUp() override {
    StartDownload::SetUp();
    // The base, as "/tmp" is: anyone may add to it, only an entry's owner may remove it.
    fs::create_directories(base());
    // Mode 1777: every user may add entries, and the sticky bit keeps them from removing others'.
    fs::permissions(base(), fs::perms::all | fs::perms::sticky_bit);
  }

  // base is appdata and folder appdata/id; target is a folder outside base that the link rows
  // point to.
  fs::path base() const { return folder().parent_path(); }
  fs::path folder() const { return installer_dest.parent_path(); }
  fs::path target() const { return store.dir() / "elsewhere"; }

  // permissions sets the exact mode after creation, as create_directory's own mode is cut by the
  // umask; chown gives both owner and group to owner.
  static void make_folder(const fs::path& at, fs::perms mode, uid_t owner) {
    fs::create_directory(at);
    fs::permissions(at, mode);
    ASSERT_EQ(::chown(at.c_str(), owner, owner), 0);
  }
  // Clears the folder and the link target first, so each row starts from an empty base.
  void plant(Planted planted) {
    std::error_code ec;
    fs::remove_all(folder(), ec);
    fs::remove_all(target(), ec);
    using fs::perms;
    switch (planted) {
      case Planted::Nothing:
        break;
      case Planted::OwnPrivate:
        make_folder(folder(), perms::owner_all, ::geteuid());
        break;
      case Planted::OwnReadable:
        make_folder(folder(),
                    perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                        perms::others_exec,
                    ::geteuid());
        break;
      case Planted::OwnGroupWritable:
        make_folder(folder(), perms::owner_all | perms::group_all, ::geteuid());
        break;
      case Planted::OwnWorldWritable:
        make_folder(folder(), perms::all, ::geteuid());
        break;
      case Planted::OthersPrivate:
        make_folder(folder(), perms::owner_all, kOtherUser);
        break;
      case Planted::OthersWorldWritable:
        make_folder(folder(), perms::all, kOtherUser);
        break;
      case Planted::LinkToOwnPrivate:
        make_folder(target(), perms::owner_all, ::geteuid());
        fs::create_directory_symlink(target(), folder());
        break;
      case Planted::DanglingLink:
        fs::create_directory_symlink(target(), folder());
        break;
      case Planted::File:
        qs::testing::write_file(folder(), "not a folder");
        break;
      case Planted::Fifo:
        ASSERT_EQ(::mkfifo(folder().c_str(), 0666), 0);
        break;
    }
  }
  struct Entry {
    fs::file_type type;
    fs::perms mode;
    uid_t owner;
    bool operator==(const Entry&) const = default;
  };
  // The entry as lstat sees it, without following links: type, the low twelve mode bits including
  // sticky and set-id bits, and owner. nullopt when nothing is there, so a row can tell a removed
  // entry from a changed one.
  static std::optional<Entry> entry(const fs::path& at) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
    return Entry{fs::symlink_status(at).type(), static_cast<fs::perms>(st.st_mode & 07777),
                 st.st_uid};
  }

  // Three rows are used: no entry, or this user's own real folder that group and others may at
  // most read and enter. A link is refused even when it leads to such a folder.
  const Row rows[11] = {
      {"nothing", Planted::Nothing, true},
      {"own_private", Planted::OwnPrivate, true},
      {"own_readable", Planted::OwnReadable, true},
      {"own_group_writable", Planted::OwnGroupWritable, false},
      {"own_world_writable", Planted::OwnWorldWritable, false},
      {"others_private", Planted::OthersPrivate, false},
      {"others_world_writable", Planted::OthersWorldWritable, false},
      {"link_to_own_private", Planted::LinkToOwnPrivate, false},
      {"dangling_link", Planted::DanglingLink, false},
      {"file", Planted::File, false},
      {"fifo", Planted::Fifo, false},
  };
};

// make_folder is called directly, bounded so a pipe at the path ends the test. A used row ends as
// a real folder of this user with mode 0700, so own_readable loses its read bits; a refused row
// gets not_a_private_folder_error and both the path and any link target stay exactly as planted.
TEST_F(StartInASharedBase, OnlyARealFolderOfThisUsersThatNoOneElseCanWriteIsUsedAndMadePrivate) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plant(row.planted);
    const auto before = entry(folder());
    const auto target_before = entry(target());
    // A pipe at the path must never be waited on.
    const auto made = qs::testing::call_or_end(
        [at = folder()] {
          return qs::download::blocking::make_folder(at, qs::download::FolderBase::Shared);
        },
        "make_folder");
    if (row.used) {
      EXPECT_FALSE(made) << made.message();
      EXPECT_EQ(entry(folder()),
                (Entry{fs::file_type::directory, fs::perms::owner_all, ::geteuid()}));
    } else {
      EXPECT_EQ(made, qs::download::not_a_private_folder_error()) << made.message();
      EXPECT_EQ(entry(folder()), before);
      EXPECT_EQ(entry(target()), target_before);
    }
  }
}

// Each refused row also fails a whole start with the error naming the folder. Afterwards any real
// folder at the path or at the target is empty, and a dangling link's target is still not made.
TEST_F(StartInASharedBase, AFolderNotPrivateToThisUserFailsTheStartWithAnIoErrorNamingIt) {
  for (const Row& row : rows) {
    if (row.used) continue;
    SCOPED_TRACE(row.name);
    plant(row.planted);
    expect_start_refused_for(folder(), false);
    // Nothing was put in it, nor through a link in its place: no lock, no package.
    for (const fs::path& at : {folder(), target()}) {
      if (fs::is_directory(fs::symlink_status(at))) {
        EXPECT_TRUE(fs::is_empty(at)) << at;
      }
    }
    if (row.planted == Planted::DanglingLink) {
      EXPECT_FALSE(fs::exists(target()));
    }
  }
}

// With nothing planted, a start makes the folder itself, mode 0700 and owned by this user, and the
// download still completes with the package's bytes.
TEST_F(StartInASharedBase, AFolderMadeHereIsPrivateAndTheDownloadCompletes) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(start(true, false).ok());
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(recorder->wait_for_any({"download-complete", "download-error"}));
  EXPECT_EQ(recorder->names().back(), "download-complete");
  EXPECT_EQ(entry(folder()), (Entry{fs::file_type::directory, fs::perms::owner_all, ::geteuid()}));
  EXPECT_EQ(qs::testing::md5_hex(qs::testing::read_file(installer_dest)),
            qs::testing::md5_hex(installer_bytes));
}

// A folder of another user's that this user may not even open is refused as the rows above are.
// Root, which runs that table, opens any folder: this case plants the folders as root and tries
// them as a user without an account entry.
class StartInAnotherUsersFolder : public StartDownload {
 protected:
  // Carries the base's path from the planting run to the run as the other user.
  static constexpr const char* kBaseVariable = "QS_TEST_FOREIGN_BASE";
  struct Row {
    const char* name;
    fs::perms mode;
  };
  // Folders owned by kNobody: one open to its owner alone, one that group and others can enter but
  // not list.
  const Row rows[2] = {
      {"others_private", fs::perms::owner_all},
      {"others_search_only", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec},
  };
};

TEST_F(StartInAnotherUsersFolder, FailsTheStartWithAnIoErrorNamingIt) {
  // Two runs share this test: without kAsUserVariable it is the planting run, with it the run as a
  // user without an account entry, which finds the base through kBaseVariable.
  if (std::getenv(qs::testing::kAsUserVariable) == nullptr) {
    // A base as "/tmp" is, which every user can reach, holding one folder of "nobody" per row.
    const qs::testing::TempDir top;
    // The top folder is readable and enterable by others so the other user can reach base, which
    // is made 1777.
    fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path base = top / "base";
    fs::create_directory(base);
    fs::permissions(base, fs::perms::all | fs::perms::sticky_bit);
    for (const Row& row : rows) {
      fs::create_directory(base / row.name);
      fs::permissions(base / row.name, row.mode);
      ASSERT_EQ(::chown((base / row.name).c_str(), qs::testing::kNobody, qs::testing::kNobody), 0);
    }
    const ScopedEnv named{kBaseVariable, base.c_str()};
    (void)qs::testing::runs_as_user(qs::testing::user_without_account());
    for (const Row& row : rows) {
      struct stat st {};
      ASSERT_EQ(::lstat((base / row.name).c_str(), &st), 0) << row.name;
      EXPECT_EQ(static_cast<fs::perms>(st.st_mode & 07777), row.mode) << row.name;
      EXPECT_EQ(st.st_uid, qs::testing::kNobody) << row.name;
      EXPECT_TRUE(fs::is_empty(base / row.name)) << row.name;
    }
    return;
  }
  // The run as the other user: each row points both specs into one of the folders planted for
  // kNobody.
  const fs::path base = std::getenv(kBaseVariable);
  setup.options.folder_base = [] { return qs::download::FolderBase::Shared; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = base / row.name;
    setup.installer = store.spec(false, folder / "QuarroStudioInstaller.exe",
                                 "/QS_LatestVersion_WIN.exe", "/QS_EXE_MD5.txt");
    setup.ccx = store.spec(true, folder / "QuarroStudio-FRS.ccx", "/FRS_LatestVersion_CCX.ccx",
                           "/FRS_CCX_MD5.txt");
    // The folder as this user sees it: there, not this user's, not to be opened.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    // The folder exists and is not this user's, whether or not this user can open it.
    ASSERT_NE(st.st_uid, ::geteuid());
    // Both make_folder and a whole start of both packages are refused with the same error as the
    // shared-base rows.
    EXPECT_EQ(qs::download::blocking::make_folder(folder, qs::download::FolderBase::Shared),
              qs::download::not_a_private_folder_error());
    expect_start_refused_for(folder, true);
  }
}

}  // namespace
