#include "src/commands/download/task.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "src/commands/download/progress.hpp"

namespace qs::download {
namespace {

using Clock = rt::Clock;

constexpr std::uint64_t kSimulatedTotal = 800'000'000;
constexpr std::uint64_t kSimulatedSteps = 40;
constexpr std::uint64_t kSimulatedSpeed = 50'000'000;
constexpr std::string_view kSimulatedContent = "mock-artifact";

std::error_code last_error() { return {errno, std::system_category()}; }

// Writes all of `data` at the file's position. Blocks.
std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

InstallerError lost_job() { return InstallerError::io_text(kBackgroundTaskFailed); }

// Runs one file operation that answers an error code on the blocking pool.
template <class F>
rt::Task<Outcome<void>> file_op(asio::thread_pool& pool, F fn) {
  auto job = co_await rt::spawn_blocking(pool, std::move(fn));
  if (!job.ok()) co_return err(lost_job());
  if (const std::error_code ec = job.value()) co_return err(InstallerError::from_error_code(ec));
  co_return Outcome<void>();
}

struct Context {
  AppHandle& app;
  const ArtifactSpec& spec;
  DownloadProgress* progress;
  const DownloadOptions& options;
  asio::thread_pool& pool;
};

// Streams the body into the open file, then sends the final progress event, the verifying event
// and has the file checked while this handle is still open.
rt::Task<Outcome<void>> stream_and_verify(Context& c, http::Response& response, int fd, std::uint64_t total,
                                          const std::filesystem::path& dest) {
  std::uint64_t written = 0;
  auto last_emit = Clock::now();
  const auto start = Clock::now();
  for (;;) {
    auto chunk = co_await response.next_chunk();
    if (!chunk) co_return err(InstallerError::download(chunk.error()));
    if (!chunk.value()) break;
    const std::uint64_t size = chunk.value()->size();
    // The chunk moves into the job and is dropped there once written.
    // Jobs are named locals, not temporaries of the co_await expression, which GCC 12 destroys twice.
    auto job1 = [fd, data = std::move(*chunk.value())] { return write_all(fd, data); };
    auto written_ok = co_await file_op(c.pool, std::move(job1));
    if (!written_ok) co_return written_ok;
    written += size;
    if (c.progress) c.progress->downloaded.store(written, std::memory_order_relaxed);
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
  if (c.progress) c.progress->total.store(kSimulatedTotal, std::memory_order_relaxed);
  const std::uint64_t step = kSimulatedTotal / kSimulatedSteps;
  for (std::uint64_t i = 0; i < kSimulatedSteps; ++i) {
    co_await rt::sleep_for(c.options.simulation_step);
    const std::uint64_t written = (i + 1) * step;
    if (c.progress) c.progress->downloaded.store(written, std::memory_order_relaxed);
    emit_download_progress(c.app, c.spec.progress_event, kSimulatedTotal, written, kSimulatedSpeed);
  }
  if (dest.has_parent_path()) {
    auto job2 = [parent = dest.parent_path()] {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      return ec;
    };
    auto made = co_await file_op(c.pool, std::move(job2));
    if (!made) co_return made;
  }
  auto job3 = [dest] {
    auto fd = create_download_file(dest);
    if (!fd) return fd.error();
    std::error_code ec = write_all(fd.value(), kSimulatedContent);
    if (::close(fd.value()) != 0 && !ec) ec = last_error();
    return ec;
  };
  co_return co_await file_op(c.pool, std::move(job3));
}

rt::Task<Outcome<void>> transfer(Context& c) {
  const std::string url = c.spec.url();
  const std::filesystem::path dest = c.spec.dest_path();
  if (url.starts_with(kMockScheme)) co_return co_await simulate_download(c, dest);

  http::ClientOptions client_options;
  client_options.connect_timeout = c.options.connect_timeout;
  client_options.stall_timeout = c.options.stall_timeout;
  client_options.ca_file = c.options.verify.ca_file;
  auto client = http::Client::build(std::move(client_options));
  if (!client) co_return err(InstallerError::download("failed to build HTTP client: " + client.error()));

  auto response = co_await client.value().get(url);
  if (!response) co_return err(InstallerError::http(response.error()));
  const auto& head = response.value().head();
  if (head.status < 200 || head.status > 299) {
    co_return err(InstallerError::download("HTTP " + http::status_text(head.status) + " from " + url));
  }
  const std::uint64_t total = head.content_length.value_or(0);
  if (c.progress) {
    c.progress->total.store(total, std::memory_order_relaxed);
    c.progress->downloaded.store(0, std::memory_order_relaxed);
  }

  auto job4 = [dest] { return create_download_file(dest); };
  auto opened = co_await rt::spawn_blocking(c.pool, std::move(job4));
  if (!opened.ok()) co_return err(lost_job());
  if (!opened.value()) co_return err(InstallerError::from_error_code(opened.value().error()));
  const int fd = opened.value().value();

  auto outcome = co_await stream_and_verify(c, response.value(), fd, total, dest);
  auto job5 = [fd] { return ::close(fd) == 0 ? std::error_code() : last_error(); };
  auto closed = co_await file_op(c.pool, std::move(job5));
  if (outcome && !closed) co_return closed;
  co_return outcome;
}

}  // namespace

Result<int, std::error_code> create_download_file(const std::filesystem::path& dest) {
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return err(last_error());
  // A downloaded package is runnable, as a downloaded .exe is on Windows.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return err(ec);
  }
  return fd;
}

InFlightDownloads::Claim InFlightDownloads::claim(const std::shared_ptr<InFlightDownloads>& self,
                                                  const std::filesystem::path& dest) {
  std::string key = dest.lexically_normal().string();
  std::lock_guard lock(self->mutex_);
  if (!self->keys_.insert(key).second) return {};
  return Claim(self, std::move(key));
}

bool InFlightDownloads::busy(const std::filesystem::path& dest) {
  std::lock_guard lock(mutex_);
  return keys_.contains(dest.lexically_normal().string());
}

void InFlightDownloads::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

rt::Task<void> download_artifact(AppHandlePtr app, ArtifactSpec spec, std::shared_ptr<DownloadProgress> progress,
                                 std::optional<CcxDownloadState> ccx, DownloadOptions options,
                                 InFlightDownloads::Claim claim) {
  asio::thread_pool& pool = app->runtime().blocking_pool();
  Context context{*app, spec, progress.get(), options, pool};
  auto outcome = co_await transfer(context);
  if (outcome) {
    // Released before the last event, so that a start made after it finds the artifact free.
    claim.release();
    (void)app->emit(spec.complete_event, nullptr);
    if (ccx) ccx->set_ready();
    co_return;
  }
  const InstallerError& error = outcome.error();
  // The outcome of the removal does not matter: a missing file is fine.
  auto job6 = [dest = spec.dest_path()] {
    std::error_code ec;
    std::filesystem::remove(dest, ec);
  };
  (void)co_await rt::spawn_blocking(pool, std::move(job6));
  const std::string text = error.display();
  if (options.crash) options.crash(spec.label + " download failed: " + text, crash::Level::Error);
  claim.release();
  if (ccx) set_ccx_status(*ccx, CcxFailed{text});
  (void)app->emit(spec.error_event, text);
}

void spawn_download(AppHandlePtr app, ArtifactSpec spec, std::shared_ptr<DownloadProgress> progress,
                    std::optional<CcxDownloadState> ccx, DownloadOptions options, InFlightDownloads::Claim claim) {
  rt::Runtime& runtime = app->runtime();
  runtime.spawn(download_artifact(std::move(app), std::move(spec), std::move(progress), std::move(ccx),
                                  std::move(options), std::move(claim)));
}

}  // namespace qs::download
