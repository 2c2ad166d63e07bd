// The table of the fourteen commands the page may call: name matching on the shell's thread,
// each taken call run as its own detached task with exactly one answer.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

// The text the page receives for a body's failure: an error's display text, or a plain text as
// it is.
inline std::string rejection_text(const InstallerError& e) { return e.display(); }
inline std::string rejection_text(const std::string& text) { return text; }

// Turns a body's outcome into its answer: the value, or the failure's text.
template <class T, class E>
Answer answer_from(const Result<T, E>& o) {
  if (!o) return Answer::rejection(rejection_text(o.error()));
  if constexpr (std::is_void_v<T>) {
    return Answer::result();
  } else {
    return Answer::result(nlohmann::ordered_json(o.value()));
  }
}

// A body's value as the page receives it; null stands for an absent value.
template <class T>
Answer answer_from(const std::optional<T>& value) {
  return Answer::result(value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr));
}
template <class T>
Answer answer_from(const T& value) {
  return Answer::result(nlohmann::ordered_json(value));
}

// The live state of the process that the shell supplies to bodies besides the page's arguments.
// Each value is shared: copies of the state reach the same counters, status, claims, gate and
// cache, and keep them alive for as long as a task holds them. A state built without arguments
// is the program's own at start: counters at 0, the extension status Pending, nothing in flight,
// the gate open and the process-wide version cache.
struct ManagedState {
  std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
  CcxDownloadState ccx_download;
  std::shared_ptr<InFlightDownloads> downloads_in_flight = std::make_shared<InFlightDownloads>();
  std::shared_ptr<RunGate> installer_run = std::make_shared<RunGate>();
  std::shared_ptr<VersionCache> version_cache = VERSION_CACHE;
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

class CommandTable {
 public:
  static constexpr auto kNames = std::to_array<std::string_view>({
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
  });

  CommandTable(rt::Runtime& runtime, CommandContext context);

  // Gives an entry of the table its body. Throws std::invalid_argument for a name that is not one
  // of the table's.
  void set(std::string_view name, CommandFn fn);

  // Matches the name exactly (case-sensitive, in table order). No match, or an entry without a
  // body: answers false and does nothing else (the shell then rejects the call with its not-found
  // text). A match: moves the call into a new detached task and answers true at once.
  bool take(Call call);

 private:
  rt::Runtime& runtime_;
  CommandContext context_;
  std::array<std::shared_ptr<const CommandFn>, kNames.size()> bodies_;
};

namespace detail {

template <class T>
struct TaskValue {
  static constexpr bool is_task = false;
};
template <class T>
struct TaskValue<rt::Task<T>> {
  static constexpr bool is_task = true;
  using type = T;
};

// One call of a bound command, as its own task: the arguments by name, then the body, then the
// answer. Everything is held by value: the task outlives the caller's frame.
template <class Body, class... T>
rt::Task<Answer> run_bound(std::string name, std::tuple<ArgKey<T>...> keys, Body body,
                           CommandContext ctx, Payload args) {
  auto values = decode_args(ArgReader(name, args), keys);
  if (!values) co_return Answer::rejection(std::move(values).error());
  auto run = [&](auto&&... v) { return body(std::as_const(ctx), std::move(v)...); };
  using R = std::invoke_result_t<decltype(run), T...>;
  if constexpr (TaskValue<R>::is_task) {
    // A named local, not a temporary of the co_await expression, which GCC 12 destroys twice.
    R task = std::apply(run, std::move(values).value());
    if constexpr (std::is_void_v<typename TaskValue<R>::type>) {
      co_await std::move(task);
      co_return Answer::result();
    } else {
      auto outcome = co_await std::move(task);
      co_return answer_from(outcome);
    }
  } else if constexpr (std::is_void_v<R>) {
    std::apply(run, std::move(values).value());
    co_return Answer::result();
  } else {
    co_return answer_from(std::apply(run, std::move(values).value()));
  }
}

}  // namespace detail

// Gives the command `name` its body: the page's arguments are decoded under `keys` in their order
// (the first that cannot be decoded is the answer, and the body never runs), then
// `body(context, arguments...)` runs; it may answer a task. Its outcome is the answer: nothing or
// a value (an empty optional is null), or a Result whose failure is rejected with its text.
template <class Body, class... T>
void bind_command(CommandTable& table, std::string_view name, std::tuple<ArgKey<T>...> keys,
                  Body body) {
  table.set(name,
            [name = std::string(name), keys, body](const CommandContext& ctx, const Payload& args) {
              return detail::run_bound(name, keys, body, ctx, args);
            });
}

// The same for a command without arguments from the page.
template <class Body>
void bind_command(CommandTable& table, std::string_view name, Body body) {
  bind_command(table, name, std::tuple<>(), std::move(body));
}

}  // namespace qs
