// Test doubles for the system queries: an application handle with the configuration's version
// and a scripted folder picker, and a way to put one call through the command table.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app_handle.hpp"
#include "src/command_table.hpp"

namespace qs::testing {

class SystemApp : public AppHandle {
 public:
  struct PickerCall {
    std::string start_folder;
    std::string title;
    std::thread::id thread;
  };

  explicit SystemApp(rt::Runtime& runtime) : runtime_(runtime) {}

  bool emit(std::string_view, const nlohmann::ordered_json&) override { return true; }
  std::string version() const override { return "1.0.3"; }
  std::optional<std::string> pick_folder(const std::string& start_folder,
                                         const std::string& title) override {
    std::lock_guard lock(mutex_);
    picker_calls_.push_back({start_folder, title, std::this_thread::get_id()});
    return picker_answer_;
  }
  rt::Runtime& runtime() override { return runtime_; }

  // What the picker answers: a folder, or nothing for a cancel.
  void set_picker_answer(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    picker_answer_ = std::move(answer);
  }
  std::vector<PickerCall> picker_calls() const {
    std::lock_guard lock(mutex_);
    return picker_calls_;
  }

 private:
  rt::Runtime& runtime_;
  mutable std::mutex mutex_;
  std::optional<std::string> picker_answer_;
  std::vector<PickerCall> picker_calls_;
};

// Puts one call through `table` and waits for its answer; nothing when the table did not take it.
inline std::optional<Answer> call_command(CommandTable& table, std::string name,
                                          nlohmann::json args = nlohmann::json::object()) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto done = answer->get_future();
  if (!table.take({std::move(name), Payload(std::move(args)),
                   [answer](Answer a) { answer->set_value(std::move(a)); }})) {
    return std::nullopt;
  }
  return done.get();
}

}  // namespace qs::testing
