// The commands' view of the application shell (AppHandle) over the shell's own handle.
#pragma once

#include "platform/shell/shell.hpp"
#include "src/app_handle.hpp"

namespace qs::app {

class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(shell::Handle handle) : handle_(std::move(handle)) {}

  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return handle_.emit(event, payload);
  }
  std::string version() const override { return handle_.version(); }
  std::optional<std::string> pick_folder(const std::string& start_folder,
                                         const std::string& title) override {
    return handle_.pick_folder(start_folder, title);
  }
  rt::Runtime& runtime() override { return handle_.runtime(); }

 private:
  shell::Handle handle_;
};

}  // namespace qs::app
