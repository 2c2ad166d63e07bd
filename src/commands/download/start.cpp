#include "src/commands/download/start.hpp"

#include "src/commands/download/file_jobs.hpp"
#include "src/commands/download/package_lock.hpp"
#include "src/console.hpp"
#include "src/files.hpp"

namespace qs::download {
namespace {

// Puts the local file in place of a download.
rt::Task<Outcome<void>> place_local_file(AppHandlePtr app, const ArtifactSpec& spec,
                                         std::filesystem::path local, std::filesystem::path dest,
                                         DownloadSink sink, ArtifactHold hold) {
  asio::thread_pool& pool = app->runtime().blocking_pool();
  console_line("Using local " + spec.label + ": " + local.string());
  QS_CO_TRY(size, co_await file_size(pool, local));
  sink.set_counters(size, 0);
  auto copy = [local, dest] { return blocking::copy_local_file(local, dest); };
  QS_CO_TRY_VOID(co_await run_file_job(pool, std::move(copy)));
  sink.set_downloaded(size);
  emit_download_progress(*app, spec.progress_event, size, size, 0);
  // Released before the artifact is reported in place, so that a start made after that finds it
  // free (and does not leave the extension's status behind it).
  hold.release();
  (void)app->emit(spec.complete_event, nullptr);
  sink.set_ready();
  co_return Outcome<void>();
}

// Whether the file already at the destination is the published one. A file that is not is
// removed and reported, and the counters go back to zero. A file that is releases the hold
// before it is reported in place.
rt::Task<Outcome<bool>> reuse_file_on_disk(AppHandlePtr app, const ArtifactSpec& spec,
                                           std::filesystem::path dest, DownloadSink sink,
                                           std::shared_ptr<const DownloadSetup> setup,
                                           ArtifactHold& hold) {
  asio::thread_pool& pool = app->runtime().blocking_pool();
  // What stands at the destination, not what a link there names: a link or a special file fails
  // the check below like any file that is not the package.
  QS_CO_TRY(size, co_await file_size(pool, dest, Links::Refused));
  sink.set_counters(size, size);
  emit_download_progress(*app, spec.progress_event, size, size, 0);
  if (spec.verifying_event) (void)app->emit(*spec.verifying_event, nullptr);
  auto verified = co_await verify_download(pool, dest, spec.md5_url(), setup->options.verify);
  if (verified) {
    hold.release();
    (void)app->emit(spec.complete_event, nullptr);
    sink.set_ready();
    co_return true;
  }
  co_await remove_file(pool, dest);
  if (setup->options.crash) {
    setup->options.crash(
        spec.label + " checksum mismatch (cached), re-downloading: " + verified.error().display(),
        crash::Level::Warning, {});
  }
  sink.set_counters(0, 0);
  co_return false;
}

}  // namespace

rt::Task<Outcome<void>> start_artifact(AppHandlePtr app, ArtifactSpec spec,
                                       std::optional<std::filesystem::path> local,
                                       DownloadSink sink,
                                       std::shared_ptr<InFlightDownloads> in_flight,
                                       std::shared_ptr<const DownloadSetup> setup) {
  const std::filesystem::path dest = spec.dest_path();

  // A start or task of this artifact is still at work on the file: leave it alone; it reports
  // through the artifact's events and the shared state as usual.
  ArtifactHold hold;
  hold.claim = InFlightDownloads::claim(in_flight, dest);
  if (!hold.claim) co_return Outcome<void>();
  sink.set_pending();

  asio::thread_pool& pool = app->runtime().blocking_pool();
  // Before the lock: in a shared base, the lock of a folder that another user made is theirs to
  // hold.
  QS_CO_TRY_VOID(co_await make_folder(pool, dest.parent_path(), setup->options.folder_base()));
  // Another installer process may be checking, writing or running the same file: wait until it
  // is done with it, then look at the file as it left it.
  QS_CO_TRY(lock, co_await lock_package(pool, dest, setup->options.lock_poll));
  hold.lock = std::move(lock);
  if (local) {
    co_return co_await place_local_file(app, spec, std::move(*local), dest, std::move(sink),
                                        std::move(hold));
  }

  console_line("Downloading " + spec.label + " from: " + spec.url());
  if (entry_exists(dest)) {
    QS_CO_TRY(reused, co_await reuse_file_on_disk(app, spec, dest, sink, setup, hold));
    if (reused) co_return Outcome<void>();
  }
  spawn_download(app, std::move(spec), std::move(sink), setup->options, std::move(hold));
  co_return Outcome<void>();
}

rt::Task<Outcome<void>> start_installer_download(AppHandlePtr app, ManagedState state,
                                                 bool include_installer, bool include_ccx,
                                                 std::shared_ptr<const DownloadSetup> setup) {
  if (!include_ccx) set_ccx_status(state.ccx_download, CcxNotRequested{});
  // Arguments are named locals, not temporaries of the co_await expression, which GCC 12 may
  // destroy twice.
  if (include_installer) {
    auto local = local_override(kLocalInstallerVariable);
    DownloadSink sink{state.progress, std::nullopt};
    ArtifactSpec spec = setup->installer;
    QS_CO_TRY_VOID(co_await start_artifact(app, std::move(spec), std::move(local), std::move(sink),
                                           state.downloads_in_flight, setup));
  }
  if (include_ccx) {
    // Pending is set by the start once it holds the artifact's claim.
    auto local = local_override(kLocalCcxVariable);
    DownloadSink sink{nullptr, state.ccx_download};
    ArtifactSpec spec = setup->ccx;
    QS_CO_TRY_VOID(co_await start_artifact(app, std::move(spec), std::move(local), std::move(sink),
                                           state.downloads_in_flight, setup));
  }
  co_return Outcome<void>();
}

DownloadProgressEvent get_download_progress(const DownloadProgress& progress) {
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  const std::uint64_t downloaded = progress.downloaded.load(std::memory_order_relaxed);
  return make_progress_event(total, downloaded, 0);
}

void register_download_commands(CommandTable& table, std::shared_ptr<const DownloadSetup> setup) {
  bind_command(table, "start_installer_download",
               std::tuple(arg::required_bool("includeInstaller"), arg::required_bool("includeCcx")),
               [setup](const CommandContext& ctx, bool include_installer, bool include_ccx) {
                 return start_installer_download(ctx.app, ctx.state, include_installer, include_ccx,
                                                 setup);
               });
  bind_command(table, "get_download_progress", [](const CommandContext& ctx) {
    return get_download_progress(*ctx.state.progress);
  });
}

}  // namespace qs::download
