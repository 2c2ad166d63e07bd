// The table of the fourteen commands the page may call: name matching on the shell's thread,
// each taken call run as its own detached task with exactly one answer.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"
#include "src/app_handle.hpp"
#include "src/args.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs {

// One answer to the page: a JSON result, or a rejection carrying a JSON value (a string).
struct Answer {
  bool ok = true;
  nlohmann::ordered_json value;

  static Answer result(nlohmann::ordered_json v = nullptr) { return {true, std::move(v)}; }
  static Answer rejection(std::string text) { return {false, std::move(text)}; }
};

// Turns a body's outcome into its answer: the value, or the error's display text.
template <class T>
Answer answer_from(const Outcome<T>& o) {
  if (!o) return Answer::rejection(o.error().display());
  if constexpr (std::is_void_v<T>) {
    return Answer::result();
  } else {
    return Answer::result(nlohmann::ordered_json(o.value()));
  }
}

// The values the shell supplies to bodies besides the page's arguments.
struct ManagedState {
  std::shared_ptr<DownloadProgress> progress;
  CcxDownloadState ccx_download;
};

struct CommandContext {
  AppHandlePtr app;
  ManagedState state;
};

// A command: decodes its arguments (a failure is answered with the rejection text and the body
// never runs), runs its body and produces the answer.
using CommandFn = std::function<rt::Task<Answer>(const CommandContext&, const Payload&)>;

// One call as the shell delivers it. `respond` is invoked exactly once, from a worker thread.
struct Call {
  std::string command;
  Payload args;
  std::function<void(Answer)> respond;
};

// The shell's rejection for a name that no entry of the table has.
std::string command_not_found_text(std::string_view name);

class CommandTable {
 public:
  static constexpr std::array<std::string_view, 14> kNames = {
      "start_installer_download",
      "get_download_progress",
      "run_installer",
      "write_questionnaire",
      "install_ccx",
      "check_upia_available",
      "get_version_info",
      "get_platform_info",
      "get_existing_content_location",
      "browse_directory",
      "get_disk_space",
      "check_content_location_writable",
      "launch_app",
      "launch_premiere",
  };

  CommandTable(rt::Runtime& runtime, CommandContext context);

  // Gives an entry of the table its body. Throws std::invalid_argument for a name that is not one
  // of the fourteen.
  void set(std::string_view name, CommandFn fn);

  // Matches the name exactly (case-sensitive, in table order). No match, or an entry without a
  // body: answers false and does nothing else. A match: moves the call into a new detached task
  // and answers true at once.
  bool take(Call call);

 private:
  rt::Runtime& runtime_;
  CommandContext context_;
  std::array<std::shared_ptr<const CommandFn>, 14> bodies_;
};

// Every command of the program registered so far; each command folder adds its own.
void register_all_commands(CommandTable& table);

}  // namespace qs
