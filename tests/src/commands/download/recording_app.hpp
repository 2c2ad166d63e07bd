// Test doubles for the download commands: an application handle that records every event in
// order, and a crash reporter that records every message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app_handle.hpp"
#include "src/commands/download/task.hpp"

namespace qs::testing {

struct Event {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as the page receives it, keys in their sent order
};

class RecordingApp : public AppHandle {
 public:
  explicit RecordingApp(rt::Runtime& runtime) : runtime_(runtime) {}

  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (on_emit) on_emit(event);
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), nlohmann::json(payload), payload.dump()});
    }
    cv_.notify_all();
    return true;
  }
  std::string version() const override { return "1.0.3"; }
  std::optional<std::string> pick_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  rt::Runtime& runtime() override { return runtime_; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  std::vector<Event> named(std::string_view name) const {
    std::vector<Event> out;
    for (const auto& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }

  // Waits until an event of one of `names` has arrived; false at the limit.
  bool wait_for_any(std::initializer_list<std::string_view> names,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        for (auto n : names) {
          if (e.name == n) return true;
        }
      }
      return false;
    });
  }

  // Called on the emitting thread before an event is recorded.
  std::function<void(std::string_view)> on_emit;

 private:
  rt::Runtime& runtime_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

class CrashLog {
 public:
  CrashReporter reporter() {
    return [this](std::string_view message, crash::Level level, const crash::ExtraFields&) {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(std::string(message), level);
    };
  }
  std::vector<std::pair<std::string, crash::Level>> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, crash::Level>> messages_;
};

}  // namespace qs::testing
