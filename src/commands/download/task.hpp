// The detached task that streams one artifact into its file, reports progress, has the file
// verified and reports the outcome through events, the shared state and the crash-report client.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "src/app_handle.hpp"
#include "src/commands/crash_report.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/download/package_lock.hpp"
#include "src/commands/download/sink.hpp"
#include "src/commands/download/verify.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs::download {

inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
// A transfer that receives no byte for this long is given up.
inline constexpr std::chrono::milliseconds kStallTimeout{60000};
inline constexpr std::chrono::milliseconds kProgressInterval{250};
inline constexpr std::chrono::milliseconds kSimulationStep{150};
inline constexpr std::string_view kMockScheme = "mock://";

struct DownloadOptions {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds stall_timeout = kStallTimeout;
  std::chrono::milliseconds progress_interval = kProgressInterval;
  std::chrono::milliseconds simulation_step = kSimulationStep;
  // How often a package locked by another installer process is tried again.
  std::chrono::milliseconds lock_poll = kPackageLockPoll;
  // The digest check's deadline and trusted certificates; the certificates serve the download too.
  VerifyOptions verify;
  CrashReporter crash = &report_to_crash_client;
  // What the packages' folder lies in, asked at each start: in a shared base it must be private.
  std::function<FolderBase()> folder_base = &download_folder_base;
};

// What a start or a download holds on its artifact's file: the claim against other starts in this
// process and the lock against other installer processes.
struct ArtifactHold {
  InFlightDownloads::Claim claim;
  PackageLock lock;

  void release() {
    lock.release();
    claim.release();
  }
};

// Runs the transfer of `spec` and reports its outcome through its events and `sink`. The file is
// written under its partial name and moved onto the destination once verified. The hold is
// released before the outcome is reported.
rt::Task<void> download_artifact(AppHandlePtr app, ArtifactSpec spec, DownloadSink sink,
                                 DownloadOptions options = {}, ArtifactHold hold = {});

// Spawns download_artifact on the application's runtime and lets it run detached.
void spawn_download(AppHandlePtr app, ArtifactSpec spec, DownloadSink sink, DownloadOptions options,
                    ArtifactHold hold);

}  // namespace qs::download
