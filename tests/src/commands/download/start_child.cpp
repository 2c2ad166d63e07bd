// One installer process's start of the installer download, as the page makes it at load: runs
// the start, waits for the download's outcome and prints each event as "name payload", each crash
// report as "crash <level> <message>" and the start's outcome as "outcome ok" or "outcome <text>".
// Arguments: download address, digest address, destination, CA file.
#include <iostream>

#include "fixtures/block_on.hpp"
#include "recording_app.hpp"
#include "src/commands/download/start.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string url = argv[1], md5 = argv[2], dest = argv[3];
  qs::rt::Runtime runtime(2, 2);
  auto app = std::make_shared<qs::testing::RecordingApp>(runtime);
  qs::testing::CrashLog crash;
  auto setup = std::make_shared<qs::download::DownloadSetup>();
  setup->installer.url = [url] { return url; };
  setup->installer.md5_url = [md5] { return md5; };
  setup->installer.dest_path = [dest] { return std::filesystem::path(dest); };
  setup->options.verify.ca_file = argv[4];
  setup->options.crash = crash.reporter();
  setup->options.lock_poll = std::chrono::milliseconds(20);
  auto progress = std::make_shared<qs::DownloadProgress>();
  qs::download::DownloadSink sink{progress, std::nullopt};
  auto outcome = qs::testing::block_on(
      runtime, qs::download::start_artifact(app, setup->installer, std::nullopt, std::move(sink),
                                            std::make_shared<qs::InFlightDownloads>(), setup));
  if (outcome) app->wait_for_any({"download-complete", "download-error"}, std::chrono::seconds(60));
  for (const auto& e : app->events()) std::cout << e.name << ' ' << e.payload.dump() << '\n';
  for (const auto& [message, level] : crash.messages())
    std::cout << "crash " << static_cast<int>(level) << ' ' << message << '\n';
  std::cout << "outcome " << (outcome ? std::string("ok") : outcome.error().display()) << '\n';
  return 0;
}
