// The content-location write test's walk up to the nearest existing folder, for Windows paths of
// many components of which only the drive exists: "C:\a\a\…\a" with N components. Each round
// runs the command's body once on the runtime (the walk, then the probe made and removed on the
// blocking pool). The drives live in a temporary local data folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <string>

#include "platform/win/paths.hpp"
#include "src/app_handle.hpp"
#include "src/commands/system/write_test.hpp"

namespace {

namespace fs = std::filesystem;

class QuietApp : public qs::AppHandle {
 public:
  explicit QuietApp(qs::rt::Runtime& rt) : rt_(rt) {}
  bool emit(std::string_view, const nlohmann::ordered_json&) override { return true; }
  std::string version() const override { return "1.0.3"; }
  std::optional<std::string> pick_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  qs::rt::Runtime& runtime() override { return rt_; }

 private:
  qs::rt::Runtime& rt_;
};

// A local data folder of its own with drive C: in it, for the whole run, in the drives folder
// that this run gives as start-up gives the program's.
struct Drives {
  Drives() {
    char pattern[] = "/tmp/qs-bench-drives-XXXXXX";
    root = ::mkdtemp(pattern);
    qs::win::set_drives_folder("drives");
    fs::create_directories(root / "drives" / "c");
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~Drives() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

// The answer of one write test: "" for success, else the rejection text.
std::string check(const std::shared_ptr<QuietApp>& app, const std::string& path) {
  std::promise<std::string> answer;
  auto done = answer.get_future();
  asio::co_spawn(
      app->runtime().executor(),
      [](std::shared_ptr<QuietApp> app, std::string path,
         std::promise<std::string>& answer) -> qs::rt::Task<void> {
        auto r = co_await qs::system::check_content_location_writable(app, path);
        answer.set_value(r.ok() ? std::string() : r.error());
      }(app, path, answer),
      asio::detached);
  return done.get();
}

void WalkUpFromDeepMissingPath(benchmark::State& state) {
  static Drives drives;
  qs::rt::Runtime runtime{2, 2};
  auto app = std::make_shared<QuietApp>(runtime);
  std::string path = "C:";
  for (std::int64_t i = 0; i < state.range(0); ++i) path += "\\a";
  std::string answer;
  for (auto _ : state) answer = check(app, path);
  state.counters["characters"] = static_cast<double>(path.size());
  state.SetLabel(answer.empty() ? "null" : "not accessible");
}

}  // namespace

BENCHMARK(WalkUpFromDeepMissingPath)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
