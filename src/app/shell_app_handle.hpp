// The commands' view of the application shell (AppHandle): the shell's own handle, and the async
// runtime that start-up owns.
#pragma once

#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/win/paths.hpp"
#include "src/app_handle.hpp"

namespace qs::app {

class ShellAppHandle final : public AppHandle {
 public:
  ShellAppHandle(shell::Handle handle, rt::Runtime& runtime)
      : handle_(std::move(handle)), runtime_(runtime) {}

  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return handle_.emit(event, payload);
  }
  std::string version() const override { return handle_.version(); }
  std::optional<std::string> pick_folder(const std::string& start_folder,
                                         const std::string& title) override {
    // The picker of this machine shows host folders: a Windows start folder opens in the folder
    // that stands for it on its drive. What the user picks is a host path and goes back as it is.
    const auto host = win::host_path(start_folder);
    return handle_.pick_folder(host ? host->string() : start_folder, title);
  }
  rt::Runtime& runtime() override { return runtime_; }

 private:
  shell::Handle handle_;
  rt::Runtime& runtime_;
};

}  // namespace qs::app
