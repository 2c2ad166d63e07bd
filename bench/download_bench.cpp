// qs_bench_download <url> <md5 url> <destination>: runs the installer's download task (stream to
// file, then MD5 check) and prints "seconds=<s> peak_rss_kib=<k> outcome=<event>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>

#include "src/app_handle.hpp"
#include "src/commands/download/task.hpp"

namespace {

// Remembers only the last completion or error event the download task emits and accepts every
// other event silently, so the run prints nothing while it works.
class QuietApp : public qs::AppHandle {
 public:
  explicit QuietApp(qs::rt::Runtime& rt) : rt_(rt) {}
  // The task may emit from a runtime thread, so writes share the mutex with last(). A string
  // payload is kept after a blank, as in "download-error <text>"; any other payload keeps only the
  // event name.
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (event == "download-complete" || event == "download-error") {
      std::lock_guard lock(m_);
      last_ = std::string(event) + (payload.is_string() ? " " + payload.get<std::string>() : "");
    }
    return true;
  }
  std::string version() const override { return "1.0.3"; }
  std::optional<std::string> pick_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  qs::rt::Runtime& runtime() override { return rt_; }
  std::string last() {
    std::lock_guard lock(m_);
    return last_;
  }

 private:
  qs::rt::Runtime& rt_;
  std::mutex m_;
  std::string last_;
};

}  // namespace

// Exits with 2 on wrong usage, 0 only when the last event was the bare "download-complete", and 1
// otherwise, including when no terminal event arrived and last() is empty.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <url> <md5 url> <destination>\n", argv[0]);
    return 2;
  }
  qs::rt::Runtime runtime;
  auto app = std::make_shared<QuietApp>(runtime);
  qs::download::ArtifactSpec spec = qs::download::INSTALLER_ARTIFACT;
  const std::string url = argv[1], md5 = argv[2], dest = argv[3];
  // The spec starts from the installer artifact, and only its address, digest address and
  // destination come from the command line. The lambdas hold copies of those strings.
  spec.url = [url] { return url; };
  spec.md5_url = [md5] { return md5; };
  spec.dest_path = [dest] { return std::filesystem::path(dest); };
  qs::download::DownloadOptions options;
  // Crash reports are dropped.
  options.crash = [](std::string_view, qs::crash::Level, const qs::crash::ExtraFields&) {};

  const auto start = std::chrono::steady_clock::now();
  // get() blocks main until the coroutine finishes on the runtime's executor, so the timing covers
  // both the download and the MD5 check.
  asio::co_spawn(runtime.executor(),
                 qs::download::download_artifact(
                     app, spec, {std::make_shared<qs::DownloadProgress>(), std::nullopt}, options),
                 asio::use_future)
      .get();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  // On Linux, ru_maxrss is the process's peak resident size in kibibytes.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_kib=%ld outcome=%s\n", seconds, usage.ru_maxrss,
              app->last().c_str());
  return app->last() == "download-complete" ? 0 : 1;
}
