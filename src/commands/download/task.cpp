#include "src/commands/download/task.hpp"

#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "src/commands/download/file_jobs.hpp"
#include "src/commands/download/progress.hpp"

namespace qs::download {
namespace {

using Clock = rt::Clock;

constexpr std::uint64_t kSimulatedTotal = 800'000'000;
constexpr std::uint64_t kSimulatedSteps = 40;
constexpr std::uint64_t kSimulatedSpeed = 50'000'000;
constexpr std::string_view kSimulatedContent = "mock-artifact";

// What the steps of one download work with; all of it outlives them.
struct Context {
  AppHandle& app;
  const ArtifactSpec& spec;
  const DownloadSink& sink;
  const DownloadOptions& options;
  asio::thread_pool& pool;
};

// Streams the body into the open file, then sends the final progress event, the verifying event
// and has the file checked while this handle is still open.
rt::Task<Outcome<void>> stream_and_verify(Context& c, http::Response& response, int fd,
                                          std::uint64_t total, const std::filesystem::path& dest) {
  std::uint64_t written = 0;
  auto last_emit = Clock::now();
  const auto start = Clock::now();
  for (;;) {
    auto piece = co_await response.next_chunk();
    if (!piece) co_return err(InstallerError::download(piece.error().text()));
    if (!piece.value()) break;
    const std::uint64_t size = piece.value()->size();
    // The piece moves into the job and is dropped there once written.
    auto write_piece = [fd, data = std::move(*piece.value())] { return write_all(fd, data); };
    QS_CO_TRY_VOID(co_await run_file_job(c.pool, std::move(write_piece)));
    written += size;
    c.sink.set_downloaded(written);
    if (Clock::now() - last_emit >= c.options.progress_interval) {
      const auto speed = average_speed(written, Clock::now() - start);
      emit_download_progress(c.app, c.spec.progress_event, total, written, speed);
      last_emit = Clock::now();
    }
  }
  // Every write has been awaited, so nothing is left to flush; the file is not synced.
  emit_download_progress(c.app, c.spec.progress_event, total, written, 0);
  if (c.spec.verifying_event) (void)c.app.emit(*c.spec.verifying_event, nullptr);
  co_return co_await verify_download(c.pool, dest, c.spec.md5_url(), c.options.verify);
}

rt::Task<Outcome<void>> simulate_download(Context& c, const std::filesystem::path& dest) {
  c.sink.set_total(kSimulatedTotal);
  const std::uint64_t step = kSimulatedTotal / kSimulatedSteps;
  for (std::uint64_t i = 0; i < kSimulatedSteps; ++i) {
    co_await rt::sleep_for(c.options.simulation_step);
    const std::uint64_t written = (i + 1) * step;
    c.sink.set_downloaded(written);
    emit_download_progress(c.app, c.spec.progress_event, kSimulatedTotal, written, kSimulatedSpeed);
  }
  if (dest.has_parent_path()) {
    QS_CO_TRY_VOID(co_await make_folder(c.pool, dest.parent_path(), c.options.folder_base()));
  }
  auto write_simulated_file = [dest] {
    const std::filesystem::path partial = partial_path(dest);
    auto file = blocking::create_download_file(partial);
    if (!file) return file.error();
    const std::error_code written = write_all(file.value().get(), kSimulatedContent);
    const std::error_code closed = file.value().close();
    if (written) return written;
    return closed ? closed : blocking::move_into_place(partial, dest);
  };
  co_return co_await run_file_job(c.pool, std::move(write_simulated_file));
}

rt::Task<Outcome<void>> transfer(Context& c) {
  const std::string url = c.spec.url();
  const std::filesystem::path dest = c.spec.dest_path();
  if (url.starts_with(kMockScheme)) co_return co_await simulate_download(c, dest);

  http::ClientOptions client_options;
  client_options.connect_timeout = c.options.connect_timeout;
  client_options.stall_timeout = c.options.stall_timeout;
  client_options.ca_file = c.options.verify.ca_file;
  QS_CO_TRY(client, build_http_client(std::move(client_options)));

  auto response = co_await client.get(url);
  if (!response) co_return err(InstallerError::http(response.error().text()));
  const auto& head = response.value().head();
  if (!http::is_success(head.status)) {
    co_return err(InstallerError::download(http::unsuccessful_status_text(head.status, url)));
  }
  const std::uint64_t total = head.content_length.value_or(0);
  c.sink.set_counters(total, 0);

  // Written and verified under the partial name, so that the destination only ever holds a
  // complete, verified package.
  const std::filesystem::path partial = partial_path(dest);
  auto open_partial = [partial] { return blocking::create_download_file(partial); };
  QS_CO_TRY(file, co_await run_file_job(c.pool, std::move(open_partial)));
  auto outcome = co_await stream_and_verify(c, response.value(), file.get(), total, partial);
  // Closed on the blocking pool: a close can wait on the disk.
  auto close_partial = [file = std::move(file)]() mutable { return file.close(); };
  auto closed = co_await run_file_job(c.pool, std::move(close_partial));
  if (!outcome) co_return outcome;
  if (!closed) co_return closed;
  auto move = [partial, dest] { return blocking::move_into_place(partial, dest); };
  co_return co_await run_file_job(c.pool, std::move(move));
}

}  // namespace

rt::Task<void> download_artifact(AppHandlePtr app, ArtifactSpec spec, DownloadSink sink,
                                 DownloadOptions options, ArtifactHold hold) {
  asio::thread_pool& pool = app->runtime().blocking_pool();
  Context context{*app, spec, sink, options, pool};
  auto outcome = co_await transfer(context);
  if (outcome) {
    // Released before the last event, so that a start made after it finds the artifact free.
    hold.release();
    (void)app->emit(spec.complete_event, nullptr);
    sink.set_ready();
    co_return;
  }
  const std::filesystem::path dest = spec.dest_path();
  co_await remove_file(pool, partial_path(dest));
  co_await remove_file(pool, dest);
  const std::string text = outcome.error().display();
  if (options.crash)
    options.crash(spec.label + " download failed: " + text, crash::Level::Error, {});
  hold.release();
  sink.set_failed(text);
  (void)app->emit(spec.error_event, text);
}

void spawn_download(AppHandlePtr app, ArtifactSpec spec, DownloadSink sink, DownloadOptions options,
                    ArtifactHold hold) {
  rt::Runtime& runtime = app->runtime();
  runtime.spawn(download_artifact(std::move(app), std::move(spec), std::move(sink),
                                  std::move(options), std::move(hold)));
}

}  // namespace qs::download
