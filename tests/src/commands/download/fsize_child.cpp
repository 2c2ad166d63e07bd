// Runs one download with a limit on the size of the files this process may write, and prints
// each event as "name payload" on a line of its own.
// Arguments: download address, digest address, destination, CA file, size limit in bytes.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "fixtures/block_on.hpp"
#include "recording_app.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/download/task.hpp"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  // A write beyond the limit then fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{std::strtoull(argv[5], nullptr, 10), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;

  qs::rt::Runtime runtime(1, 1);
  auto app = std::make_shared<qs::testing::RecordingApp>(runtime);
  qs::download::ArtifactSpec spec = qs::download::INSTALLER_ARTIFACT;
  const std::string url = argv[1], md5 = argv[2], dest = argv[3];
  spec.url = [url] { return url; };
  spec.md5_url = [md5] { return md5; };
  spec.dest_path = [dest] { return std::filesystem::path(dest); };
  qs::download::DownloadOptions options;
  options.verify.ca_file = argv[4];
  options.crash = [](std::string_view, qs::crash::Level) {};
  qs::testing::block_on(runtime, qs::download::download_artifact(app, spec, {}, options));
  for (const auto& e : app->events()) std::cout << e.name << ' ' << e.payload.dump() << '\n';
  return 0;
}
