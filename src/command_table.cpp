/*
 * Keeps one shared body per name, in kNames order, and turns each accepted call into a detached
 * task that awaits the body and responds once.
 */
#include "src/command_table.hpp"

#include <stdexcept>

namespace qs {

CommandTable::CommandTable(rt::Runtime& runtime, CommandContext context)
    : runtime_(runtime), context_(std::move(context)) {}

void CommandTable::set(std::string_view name, CommandFn fn) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      // Setting a name again replaces its body; tasks already running keep the old body through
      // their own shared pointer.
      bodies_[i] = std::make_shared<const CommandFn>(std::move(fn));
      return;
    }
  }
  throw std::invalid_argument("no command named " + std::string(name));
}

bool CommandTable::take(Call call) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] != call.command) continue;
    auto body = bodies_[i];
    if (!body) return false;
    runtime_.spawn(
        [](std::shared_ptr<const CommandFn> body, CommandContext ctx, Call call) -> rt::Task<void> {
          Answer answer;
          try {
            answer = co_await (*body)(ctx, call.args);
          } catch (...) {
            // The panic is reported by the runtime's handler; the page's promise still settles.
            call.respond(Answer::rejection("command " + call.command + " panicked"));
            throw;
          }
          call.respond(std::move(answer));
        }(std::move(body), context_, std::move(call)));
    return true;
  }
  return false;
}

}  // namespace qs
