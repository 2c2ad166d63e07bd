// A crash-report ingest on 127.0.0.1 that records every envelope it is sent.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace qs::crash::testing {

inline constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";

struct Envelope {
  std::string path;
  std::string auth;
  std::string content_type;
  std::string body;
  nlohmann::json header;
  nlohmann::json item;
  std::string payload;
  nlohmann::json event;

  std::string message() const {
    if (!event.is_object()) return {};
    return event.value(nlohmann::json::json_pointer("/message/formatted"), std::string());
  }
};

// Splits "header\nitem\npayload\n" as the envelope format lays it out; the payload is
// cut by the item's length, so a wrong length shows as an unreadable event.
inline Envelope parse_envelope(Envelope envelope) {
  const std::string& body = envelope.body;
  const auto first = body.find('\n');
  const auto second = first == std::string::npos ? first : body.find('\n', first + 1);
  if (second == std::string::npos) return envelope;
  envelope.header = nlohmann::json::parse(body.substr(0, first), nullptr, false);
  envelope.item = nlohmann::json::parse(body.substr(first + 1, second - first - 1), nullptr, false);
  const std::size_t length =
      envelope.item.is_object() ? envelope.item.value("length", std::size_t{0}) : 0;
  envelope.payload = body.substr(second + 1, length);
  envelope.event = nlohmann::json::parse(envelope.payload, nullptr, false);
  return envelope;
}

class FakeIngest {
 public:
  // Runs before a request is recorded, on one of the server's threads.
  using Hook = std::function<void(const httplib::Request&)>;

  explicit FakeIngest(Hook hook = {}) : hook_(std::move(hook)) {
    server_.Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      if (hook_) hook_(request);
      Envelope envelope{request.path,
                        request.get_header_value("X-Sentry-Auth"),
                        request.get_header_value("Content-Type"),
                        request.body,
                        {},
                        {},
                        {},
                        {}};
      {
        std::lock_guard lock(mutex_);
        envelopes_.push_back(parse_envelope(std::move(envelope)));
      }
      arrived_.notify_all();
      response.set_content(R"({"id":"0"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FakeIngest() {
    server_.stop();
    thread_.join();
  }

  FakeIngest(const FakeIngest&) = delete;
  FakeIngest& operator=(const FakeIngest&) = delete;

  std::string dsn(const std::string& path_and_project = "42") const {
    return "http://" + std::string(kPublicKey) + "@127.0.0.1:" + std::to_string(port_) + "/" +
           path_and_project;
  }

  std::vector<Envelope> envelopes() const {
    std::lock_guard lock(mutex_);
    return envelopes_;
  }

  // Waits until at least `count` envelopes have arrived. The limit only keeps a broken
  // client from hanging the suite; nothing here measures speed.
  std::vector<Envelope> wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return envelopes_.size() >= count; });
    return envelopes_;
  }

 private:
  Hook hook_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Envelope> envelopes_;
};

}  // namespace qs::crash::testing
