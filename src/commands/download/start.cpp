#include "src/commands/download/start.hpp"

// GCC 12 pairs Asio's coroutine-frame allocation (aligned_alloc) with the frame's own operator
// delete (which frees it correctly) and warns falsely once the frame's creation is inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <sys/stat.h>

#include "src/args.hpp"
#include "src/console.hpp"

namespace qs::download {
namespace {

InstallerError lost_job() { return InstallerError::io_text(kBackgroundTaskFailed); }

// The length of the file at `path` (links followed), read on the blocking pool.
rt::Task<Outcome<std::uint64_t>> file_size(asio::thread_pool& pool, std::filesystem::path path) {
  // Jobs are named locals, not temporaries of the co_await expression, which GCC 12 destroys twice.
  auto job1 = [path]() -> Result<std::uint64_t, std::error_code> {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return err(std::error_code(errno, std::system_category()));
    return static_cast<std::uint64_t>(st.st_size);
  };
  auto job = co_await rt::spawn_blocking(pool, std::move(job1));
  if (!job.ok()) co_return err(lost_job());
  if (!job.value()) co_return err(InstallerError::from_error_code(job.value().error()));
  co_return job.value().value();
}

template <class F>
rt::Task<Outcome<void>> io_job(asio::thread_pool& pool, F fn) {
  auto job = co_await rt::spawn_blocking(pool, std::move(fn));
  if (!job.ok()) co_return err(lost_job());
  if (const std::error_code ec = job.value()) co_return err(InstallerError::from_error_code(ec));
  co_return Outcome<void>();
}

void store(DownloadProgress* p, std::uint64_t total, std::uint64_t downloaded) {
  if (!p) return;
  p->total.store(total, std::memory_order_relaxed);
  p->downloaded.store(downloaded, std::memory_order_relaxed);
}

}  // namespace

rt::Task<Outcome<void>> start_artifact(AppHandlePtr app, const ArtifactSpec& spec,
                                       std::optional<std::filesystem::path> local,
                                       std::shared_ptr<DownloadProgress> progress,
                                       std::optional<CcxDownloadState> ccx, const DownloadSetup& setup) {
  asio::thread_pool& pool = app->runtime().blocking_pool();
  const std::filesystem::path dest = spec.dest_path();

  // A start or task of this artifact is still at work on the file: leave it alone; it reports
  // through the artifact's events and the shared state as usual.
  auto claim = InFlightDownloads::claim(setup.in_flight, dest);
  if (!claim) co_return Outcome<void>();

  auto job2 = [parent = dest.parent_path()] {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    return ec;
  };
  auto folder = co_await io_job(pool, std::move(job2));
  if (!folder) co_return folder;

  if (local) {
    console_line("Using local " + spec.label + ": " + local->string());
    auto size = co_await file_size(pool, *local);
    if (!size) co_return err(std::move(size.error()));
    store(progress.get(), size.value(), 0);
    auto job3 = [from = *local, dest] {
      std::error_code ec;
      std::filesystem::copy_file(from, dest, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) {
        // It stands for a downloaded package, which is runnable.
        std::error_code ignored;
        std::filesystem::permissions(dest, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add, ignored);
      }
      return ec;
    };
    auto copied = co_await io_job(pool, std::move(job3));
    if (!copied) co_return copied;
    if (progress) progress->downloaded.store(size.value(), std::memory_order_relaxed);
    emit_download_progress(*app, spec.progress_event, size.value(), size.value(), 0);
    (void)app->emit(spec.complete_event, nullptr);
    if (ccx) ccx->set_ready();
    co_return Outcome<void>();
  }

  console_line("Downloading " + spec.label + " from: " + spec.url());

  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0) {
    auto size = co_await file_size(pool, dest);
    if (!size) co_return err(std::move(size.error()));
    store(progress.get(), size.value(), size.value());
    emit_download_progress(*app, spec.progress_event, size.value(), size.value(), 0);
    if (spec.verifying_event) (void)app->emit(*spec.verifying_event, nullptr);
    auto verified = co_await verify_download(pool, dest, spec.md5_url(), setup.options.verify);
    if (verified) {
      (void)app->emit(spec.complete_event, nullptr);
      if (ccx) ccx->set_ready();
      co_return Outcome<void>();
    }
    auto job4 = [dest] {
      std::error_code ec;
      std::filesystem::remove(dest, ec);
    };
    (void)co_await rt::spawn_blocking(pool, std::move(job4));
    if (setup.options.crash) {
      setup.options.crash(spec.label + " checksum mismatch (cached), re-downloading: " + verified.error().display(),
                          crash::Level::Warning);
    }
    store(progress.get(), 0, 0);
  }

  spawn_download(app, spec, std::move(progress), std::move(ccx), setup.options, std::move(claim));
  co_return Outcome<void>();
}

rt::Task<Outcome<void>> start_installer_download(AppHandlePtr app, std::shared_ptr<DownloadProgress> progress,
                                                 CcxDownloadState ccx, bool include_installer, bool include_ccx,
                                                 const DownloadSetup& setup) {
  if (!include_ccx) set_ccx_status(ccx, CcxNotRequested{});
  if (include_installer) {
    auto started = co_await start_artifact(app, setup.installer, local_override(kLocalInstallerVariable), progress,
                                           std::nullopt, setup);
    if (!started) co_return started;
  }
  if (include_ccx) {
    set_ccx_status(ccx, CcxPending{});
    auto started = co_await start_artifact(app, setup.ccx, local_override(kLocalCcxVariable), nullptr, ccx, setup);
    if (!started) co_return started;
  }
  co_return Outcome<void>();
}

DownloadProgressEvent get_download_progress(const DownloadProgress& progress) {
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  const std::uint64_t downloaded = progress.downloaded.load(std::memory_order_relaxed);
  return make_progress_event(total, downloaded, 0);
}

void register_download_commands(CommandTable& table, std::shared_ptr<const DownloadSetup> setup) {
  table.set("start_installer_download",
            [setup](const CommandContext& ctx, const Payload& args) -> rt::Task<Answer> {
              auto keep = setup;
              ArgReader reader("start_installer_download", args);
              auto include_installer = reader.required_bool("includeInstaller");
              if (!include_installer) co_return Answer::rejection(include_installer.error());
              auto include_ccx = reader.required_bool("includeCcx");
              if (!include_ccx) co_return Answer::rejection(include_ccx.error());
              co_return answer_from(co_await start_installer_download(ctx.app, ctx.state.progress,
                                                                      ctx.state.ccx_download,
                                                                      include_installer.value(),
                                                                      include_ccx.value(), *keep));
            });
  table.set("get_download_progress", [](const CommandContext& ctx, const Payload&) -> rt::Task<Answer> {
    co_return Answer::result(nlohmann::ordered_json(get_download_progress(*ctx.state.progress)));
  });
}

}  // namespace qs::download
