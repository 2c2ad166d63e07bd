// A stand-in release file store for the download tests: an HTTPS server on 127.0.0.1 with a test
// authority, serving named files whose answers the tests shape, and counting requests per path.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fixtures/http_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_ca.hpp"
#include "platform/crypto/md5.hpp"
#include "src/commands/download/artifacts.hpp"

namespace qs::testing {

inline std::string md5_hex(std::string_view bytes) {
  crypto::Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.hex_digest();
}

// Bytes that differ from position to position, so that a reordered or repeated chunk shows.
inline std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class ReleaseStore {
 public:
  ReleaseStore() : ca_(dir_.path()), server_(ca_) {
    server_.routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard lock(mutex_);
        ++requests_[req.path];
        auto it = handlers_.find(req.path);
        if (it == handlers_.end()) {
          res.status = 404;
          res.set_content("Not Found", "text/plain");
          return;
        }
        h = it->second;
      }
      h(req, res);
    });
    server_.start();
  }

  // The server stops, and its handler threads end, before the routes they read go away.
  ~ReleaseStore() { server_.stop(); }

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  void on(const std::string& path, Handler h) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(h);
  }
  // A file with a stated length.
  void file(const std::string& path, std::string body,
            std::string type = "application/octet-stream") {
    on(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  }
  // A file sent in `pieces` chunks of a chunked transfer (no stated length), `pause` apart.
  void chunked_file(const std::string& path, std::string body, int pieces,
                    std::chrono::milliseconds pause) {
    on(path, [body = std::move(body), pieces, pause](const httplib::Request&,
                                                     httplib::Response& res) {
      const std::size_t piece = (body.size() + pieces - 1) / pieces;
      res.set_chunked_content_provider(
          "application/octet-stream", [body, piece, pause](size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            if (offset > 0) std::this_thread::sleep_for(pause);
            const std::size_t n = std::min(piece, body.size() - offset);
            return sink.write(body.data() + offset, n);
          });
    });
  }
  // A file with a stated length sent in `pieces` pieces, `pause` apart.
  void paced_file(const std::string& path, std::string body, int pieces,
                  std::chrono::milliseconds pause) {
    on(path,
       [body = std::move(body), pieces, pause](const httplib::Request&, httplib::Response& res) {
         const std::size_t piece = (body.size() + pieces - 1) / pieces;
         res.set_content_provider(
             body.size(), "application/octet-stream",
             [body, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
               if (offset > 0) std::this_thread::sleep_for(pause);
               const std::size_t n = std::min(piece, body.size() - offset);
               return sink.write(body.data() + offset, n);
             });
       });
  }

  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  const TestCa& ca() const { return ca_; }
  const TempDir& dir() const { return dir_; }

  // A descriptor like the installer's (or, with `ccx`, the extension's) pointing at this store
  // and at `dest`.
  download::ArtifactSpec spec(bool ccx, const std::filesystem::path& dest,
                              const std::string& file = "/pkg",
                              const std::string& md5 = "/pkg.md5") const {
    download::ArtifactSpec s = ccx ? download::CCX_ARTIFACT : download::INSTALLER_ARTIFACT;
    s.url = [u = url(file)] { return u; };
    s.md5_url = [u = url(md5)] { return u; };
    s.dest_path = [dest] { return dest; };
    return s;
  }

 private:
  TempDir dir_;
  TestCa ca_;
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> requests_;
};

}  // namespace qs::testing
