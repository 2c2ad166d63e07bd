// Runs one download, or one start from a local file, with a limit on the size of the files this
// process may write, and prints each event as "name payload" on a line of its own.
// Arguments: download address, digest address, destination, CA file, size limit in bytes; or
// "local", local file, destination, size limit in bytes (then the outcome follows the events as
// "outcome ok" or "outcome <error text>").
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "fixtures/block_on.hpp"
#include "recording_app.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/download/start.hpp"
#include "src/commands/download/task.hpp"

namespace {

bool limit_file_size(const char* bytes) {
  // A write beyond the limit then fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{std::strtoull(bytes, nullptr, 10), RLIM_INFINITY};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int start_from_local_file(const std::string& local, const std::string& dest, const char* limit) {
  if (!limit_file_size(limit)) return 3;
  qs::rt::Runtime runtime(1, 1);
  auto app = std::make_shared<qs::testing::RecordingApp>(runtime);
  auto setup = std::make_shared<qs::download::DownloadSetup>();
  setup->installer.dest_path = [dest] { return std::filesystem::path(dest); };
  setup->options.crash = [](std::string_view, qs::crash::Level, const qs::crash::ExtraFields&) {};
  auto outcome = qs::testing::block_on(
      runtime, qs::download::start_artifact(app, setup->installer, std::filesystem::path(local),
                                            qs::download::DownloadSink{},
                                            std::make_shared<qs::InFlightDownloads>(), setup));
  for (const auto& e : app->events()) std::cout << e.name << ' ' << e.payload.dump() << '\n';
  std::cout << "outcome " << (outcome ? std::string("ok") : outcome.error().display()) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "local")
    return start_from_local_file(argv[2], argv[3], argv[4]);
  if (argc != 6) return 2;
  if (!limit_file_size(argv[5])) return 3;

  qs::rt::Runtime runtime(1, 1);
  auto app = std::make_shared<qs::testing::RecordingApp>(runtime);
  qs::download::ArtifactSpec spec = qs::download::INSTALLER_ARTIFACT;
  const std::string url = argv[1], md5 = argv[2], dest = argv[3];
  spec.url = [url] { return url; };
  spec.md5_url = [md5] { return md5; };
  spec.dest_path = [dest] { return std::filesystem::path(dest); };
  qs::download::DownloadOptions options;
  options.verify.ca_file = argv[4];
  options.crash = [](std::string_view, qs::crash::Level, const qs::crash::ExtraFields&) {};
  qs::testing::block_on(runtime, qs::download::download_artifact(app, spec, {}, options));
  for (const auto& e : app->events()) std::cout << e.name << ' ' << e.payload.dump() << '\n';
  return 0;
}
