// qs_bench_serve [reads]: answers every embedded asset as the shell's scheme handler does (the
// Brotli decode of each read, and for the document its policy with fresh nonces), `reads` times
// each (default 200), and prints per asset its sizes and the median and fastest time of one read
// and of one whole answer, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/assets/assets.hpp"
#include "platform/shell/serve.hpp"

namespace {

struct Timing {
  double median_us;
  double fastest_us;
};

// Runs `once` `reads` times; `once` answers the size of what it made, so that nothing is elided.
Timing time_of(int reads, const std::function<std::size_t()>& once) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(reads));
  std::size_t sink = 0;
  for (int i = 0; i < reads; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    sink += once();
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  if (sink == 0) std::fputs("nothing was served\n", stderr);
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us.front()};
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const qs::assets::AssetTable& table = qs::assets::embedded_assets();
  const std::string policy = qs::config::content_security_policy();

  std::printf("%-48s %10s %10s %12s %12s %12s %12s\n", "path", "stored", "plain", "read_med_us",
              "read_min_us", "serve_med_us", "serve_min_us");
  for (const qs::assets::Asset& asset : table.assets) {
    const std::string path(asset.path);
    const std::size_t plain = table.read(path).value_or("").size();
    const Timing read = time_of(reads, [&] { return table.read(path).value_or("").size(); });
    const Timing serve = time_of(reads, [&] {
      const auto served = qs::shell::serve_asset(table, path, policy);
      return served ? served->body.size() : 0;
    });
    std::printf("%-48s %10zu %10zu %12.1f %12.1f %12.1f %12.1f\n", path.c_str(),
                asset.stored.size(), plain, read.median_us, read.fastest_us, serve.median_us,
                serve.fastest_us);
  }
  return 0;
}
