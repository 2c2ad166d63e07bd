// qs_bench_file_server <folder> <port>: serves <folder>/<name> at /<name> with its length.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <port>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  httplib::Server server;
  // The pattern captures a single path component, so "/a/b" does not match. When the file's size
  // cannot be read, for example because it does not exist, the answer is 404.
  server.Get(R"(/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const auto path = folder / req.matches[1].str();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
      res.status = 404;
      return;
    }
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    // The body is streamed rather than loaded whole. Each provider call seeks to its offset and
    // sends at most 1 MiB (1 << 20 bytes). The shared_ptr keeps the stream open for as long as the
    // provider lives.
    res.set_content_provider(size, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               // thread_local gives each server thread one reused buffer, so a
                               // chunk never allocates.
                               static thread_local std::string buf(1 << 20, '\0');
                               in->seekg(static_cast<std::streamoff>(offset));
                               const auto n = std::min(length, buf.size());
                               in->read(buf.data(), static_cast<std::streamsize>(n));
                               return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                             });
  });
  // Listens on loopback only, and exits with 1 when listening fails.
  return server.listen("127.0.0.1", std::stoi(argv[2])) ? 0 : 1;
}
