// "start_installer_download", the per-artifact starter and "get_download_progress".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "src/app_handle.hpp"
#include "src/command_table.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/download/progress.hpp"
#include "src/commands/download/sink.hpp"
#include "src/commands/download/task.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs::download {

// What the starters work from: the two descriptors and the task's options. The program uses the
// defaults; tests point the descriptors elsewhere.
struct DownloadSetup {
  ArtifactSpec installer = INSTALLER_ARTIFACT;
  ArtifactSpec ccx = CCX_ARTIFACT;
  DownloadOptions options;
};

// Puts one artifact in place (a local copy, a verified file on disk) or starts its download task.
// A start of an artifact whose start or task is still running (claimed in `in_flight`) does
// nothing and succeeds.
// While another installer process holds the artifact's file (its start, download or run), the
// start waits for it and then goes on with the file as that process left it.
// A local file that is the destination itself is already in place.
rt::Task<Outcome<void>> start_artifact(AppHandlePtr app, ArtifactSpec spec,
                                       std::optional<std::filesystem::path> local,
                                       DownloadSink sink,
                                       std::shared_ptr<InFlightDownloads> in_flight,
                                       std::shared_ptr<const DownloadSetup> setup);

rt::Task<Outcome<void>> start_installer_download(AppHandlePtr app, ManagedState state,
                                                 bool include_installer, bool include_ccx,
                                                 std::shared_ptr<const DownloadSetup> setup);

DownloadProgressEvent get_download_progress(const DownloadProgress& progress);

// Gives "start_installer_download" and "get_download_progress" their bodies.
void register_download_commands(CommandTable& table, std::shared_ptr<const DownloadSetup> setup =
                                                         std::make_shared<DownloadSetup>());

}  // namespace qs::download
