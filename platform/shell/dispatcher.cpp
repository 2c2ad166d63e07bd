/*
 * Handles messages posted by the page's bridge script. receive checks the page address and the
 * key, then sends program commands (names without '|') to the invoke handler and everything else
 * through the permission check and the facility table, which is filtered by the plugins offered.
 * Every answer and event goes through queue, a mutex-guarded deque drained on the main loop by one
 * posted drain at a time, so the page sees them in queueing order. Answers carry the document
 * generation, so those owed to a replaced document are dropped. configure must come before
 * receive, and weak_from_this only works when the dispatcher is owned by a shared_ptr.
 */
#include "platform/shell/dispatcher.hpp"

#include <future>

#include "platform/shell/ipc.hpp"
#include "platform/shell/opener.hpp"
#include "platform/text/unicode.hpp"

namespace qs::shell {
namespace {

// Keys of the facility table; a command containing '|' is looked up here only after the permission
// check.
constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";
constexpr std::string_view kClose = "plugin:window|close";
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
constexpr std::string_view kMessage = "plugin:dialog|message";
constexpr std::string_view kConfirm = "plugin:dialog|confirm";

// Fixed rejection texts, sent to the page as the rejection value.
constexpr std::string_view kListenArgs =
    "invalid args for command plugin:event|listen: expected `event` text and `handler` number";
constexpr std::string_view kUnlistenArgs =
    "invalid args for command plugin:event|unlisten: expected `event` text and `eventId` number";
constexpr std::string_view kWindowNotFound = "window not found: ";
constexpr std::string_view kUrlNotAllowed = "Not allowed to open url ";
constexpr std::string_view kOpenFailed = "failed to open the address: ";

// A missing key and a key of another JSON type both give nullopt, so a facility reports either as
// invalid arguments.
std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only unsigned JSON numbers count: a handler of -1 or 2.5 gives nullopt, and listen then rejects
// the call with kListenArgs.
std::optional<std::uint64_t> number_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

// The constructing thread is recorded so that pick_folder can refuse to block the main loop it
// depends on.
Dispatcher::Dispatcher(Backend& backend)
    : backend_(backend), main_thread_(std::this_thread::get_id()) {
  // emplace keeps the first entry if a key were ever repeated.
  facilities_.emplace(kListen, FacilityEntry{&Dispatcher::listen, Plugin::core});
  facilities_.emplace(kUnlisten, FacilityEntry{&Dispatcher::unlisten, Plugin::core});
  facilities_.emplace(kClose, FacilityEntry{&Dispatcher::close_window, Plugin::core});
  facilities_.emplace(kOpenUrl, FacilityEntry{&Dispatcher::open_url, Plugin::opener});
  facilities_.emplace(kMessage, FacilityEntry{&Dispatcher::message, Plugin::dialog});
  facilities_.emplace(kConfirm, FacilityEntry{&Dispatcher::confirm, Plugin::dialog});
}

// An empty not_found leaves not_found_text with the shell's own wording.
void Dispatcher::set_invoke_handler(InvokeHandler handler, NotFoundText not_found) {
  invoke_ = std::move(handler);
  not_found_ = std::move(not_found);
}

void Dispatcher::configure(DispatchSettings settings) { settings_ = std::move(settings); }

std::string command_not_found_text(std::string_view command) {
  return "Command " + text::echoed(command) + " not found";
}

std::string Dispatcher::not_found_text(std::string_view command) const {
  if (not_found_) return not_found_(command);
  return command_not_found_text(command);
}

void Dispatcher::receive(std::string_view text, std::string_view document_address) {
  // Only the local page may call; the key shows that the bridge script of this process wrote it.
  if (!settings_ || !is_local_page(document_address)) return;
  std::optional<IpcMessage> m = read_ipc_message(text, settings_->key);
  // An unreadable message, or one with the wrong key, has no trustworthy id, so it gets no answer
  // at all.
  if (!m) return;
  Respond respond = responder(m->id, m->document);
  // A refused message is one whose key and id could still be read, so it is answered with its
  // refusal text.
  if (m->refusal) {
    respond(false, *m->refusal);
    return;
  }

  if (m->command.find('|') == std::string::npos) {
    // The name is copied first because the command is moved into the Invocation; a handler that
    // returns false gets the not-found rejection.
    const std::string name = m->command;
    if (!invoke_ || !invoke_(Invocation{std::move(m->command), std::move(m->args), respond}))
      respond(false, not_found_text(name));
    return;
  }
  // The check comes before the table lookup, so a command that fails it gets the not-allowed text
  // even if no facility has that name.
  if (!is_allowed(settings_->permissions, m->command, settings_->window_label, true)) {
    respond(false, not_allowed_text(m->command));
    return;
  }
  const FacilityEntry* entry = facility(m->command);
  if (!entry) {
    respond(false, not_found_text(m->command));
    return;
  }
  (this->*entry->handle)(Call{m->id, std::move(m->document), std::move(m->args)}, respond);
}

const Dispatcher::FacilityEntry* Dispatcher::facility(std::string_view command) const {
  // The map has no transparent hash, so the lookup key must be a std::string.
  const auto it = facilities_.find(std::string(command));
  if (it == facilities_.end()) return nullptr;
  switch (it->second.plugin) {
    case Plugin::core:
      return &it->second;
    case Plugin::opener:
      return settings_->opener_offered ? &it->second : nullptr;
    case Plugin::dialog:
      return settings_->dialog_offered ? &it->second : nullptr;
  }
  // The switch covers every Plugin, so this is reached only for a value outside the enumeration.
  return nullptr;
}

void Dispatcher::start_document() {
  // Responders made before this point carry the old generation, so their answers are dropped when
  // they reach the main loop.
  ++generation_;
  listeners_.clear();
}

Respond Dispatcher::responder(std::uint64_t id, std::string document) {
  // A weak reference: an answer that comes after the dispatcher is gone does nothing.
  std::weak_ptr<Dispatcher> weak = weak_from_this();
  const std::uint64_t generation = generation_;
  return [weak, id, generation, document = std::move(document)](bool ok,
                                                                nlohmann::ordered_json value) {
    auto self = weak.lock();
    if (!self) return;
    // Serialised here, on the answering thread; only the evaluation waits for the main loop.
    std::string script = resolve_script(self->settings_->key, document, id, ok, value);
    // A raw pointer is enough here, because queued work runs only inside drain, which is called
    // while the posted lambda holds a shared_ptr.
    Dispatcher* d = self.get();
    // The generation check runs at evaluation time on the main thread; for example, a call made in
    // generation 3 and answered after start_document has made it 4 is dropped.
    self->queue([d, generation, script = std::move(script)] {
      // The document that asked is gone: its answer goes nowhere.
      if (generation == d->generation_) d->backend_.evaluate(script);
    });
  };
}

bool Dispatcher::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // The payload is serialised on the calling thread, and listeners are looked up only at delivery,
  // so a listener added before the drain still gets the event.
  return queue(
      [this, name = std::string(event), json = to_script_json(payload)] { deliver(name, json); });
}

void Dispatcher::deliver(const std::string& event, const std::string& payload_json) {
  const auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  // A copy: evaluation is asynchronous, but a listener list must not change under the loop.
  const std::vector<Listener> targets = it->second;
  for (const Listener& l : targets) {
    backend_.evaluate(
        event_script(settings_->key, l.document, l.handler, event, l.id, payload_json));
  }
}

std::optional<std::string> Dispatcher::pick_folder(const std::string& start_folder,
                                                   const std::string& title) {
  // On the main thread the wait below would block the very loop that must show the picker, so the
  // call returns nothing at once.
  if (std::this_thread::get_id() == main_thread_) return std::nullopt;
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  // Only the picker's callback holds the promise: a picker that goes away unanswered breaks it.
  const bool queued = queue([this, answer = std::move(answer), start_folder, title]() mutable {
    backend_.pick_folder(start_folder, title,
                         [answer = std::move(answer)](std::optional<std::string> folder) {
                           answer->set_value(std::move(folder));
                         });
  });
  // After close, nothing can be queued, so the call returns without waiting.
  if (!queued) return std::nullopt;
  try {
    // Dropping the queued work in close, or a picker that drops its callback, destroys the promise
    // unset, and get then throws future_error.
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the picker went away with the window, unanswered
  }
}

void Dispatcher::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a waiting picker learns here that no answer will come.
}

// Only the first work queued since the last drain posts a drain; for example, three calls before
// the loop runs give one post and one drain that runs all three in order.
bool Dispatcher::queue(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
    if (scheduled_) return true;
    scheduled_ = true;
  }
  // The post happens outside the lock, and a drain that runs after the dispatcher is gone does
  // nothing.
  backend_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drain();
  });
  return true;
}

void Dispatcher::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    // Clearing scheduled_ with the swap makes work queued during this batch post a fresh drain,
    // which runs after this batch.
    scheduled_ = false;
  }
  for (auto& work : batch) {
    {
      std::lock_guard lock(queue_mutex_);
      // Checked before each item, so an item that leads to close stops the rest; the unrun items
      // are destroyed with the batch.
      if (closed_) return;
    }
    work();
  }
}

// ---- facilities -----------------------------------------------------------------------------

void Dispatcher::listen(const Call& call, const Respond& respond) {
  const auto event = text_arg(call.args, "event");
  const auto handler = number_arg(call.args, "handler");
  // An empty event name is rejected along with a missing one.
  if (!event || event->empty() || !handler) {
    respond(false, kListenArgs);
    return;
  }
  // Ids start at 1 and grow with each listen, so repeated listens for one event add separate
  // entries, each with its own id, which is returned for unlisten.
  const std::uint64_t id = next_event_id_++;
  listeners_[*event].push_back({id, *handler, call.document});
  respond(true, id);
}

void Dispatcher::unlisten(const Call& call, const Respond& respond) {
  const auto event = text_arg(call.args, "event");
  const auto id = number_arg(call.args, "eventId");
  if (!event || !id) {
    respond(false, kUnlistenArgs);
    return;
  }
  // An unknown event or id is still answered with success.
  if (const auto it = listeners_.find(*event); it != listeners_.end())
    std::erase_if(it->second, [&](const Listener& l) { return l.id == *id; });
  respond(true, nullptr);
}

void Dispatcher::close_window(const Call& call, const Respond& respond) {
  // Without a label the call targets this window; any other label gets the window-not-found text.
  const std::string label = text_arg(call.args, "label").value_or(settings_->window_label);
  if (label != settings_->window_label) {
    respond(false, std::string(kWindowNotFound) + text::echoed(label));
    return;
  }
  respond(true, nullptr);
  // Behind the answer; the window's end ends the process.
  queue([this] { backend_.close_window(); });
}

void Dispatcher::open_url(const Call& call, const Respond& respond) {
  const auto url = text_arg(call.args, "url");
  // A missing url is reported as not allowed, with an empty echo.
  if (!url || !opener_accepts(settings_->opener, *url)) {
    respond(false, std::string(kUrlNotAllowed) + text::echoed(url.value_or("")));
    return;
  }
  // respond is copied into the callback, so it stays valid whenever the backend reports the
  // outcome.
  backend_.open_address(*url, [respond](std::optional<std::string> failure) {
    if (failure)
      respond(false, std::string(kOpenFailed) + *failure);
    else
      respond(true, nullptr);
  });
}

void Dispatcher::message(const Call& call, const Respond& respond) {
  show_message_box(call, respond, false, kMessage);
}

void Dispatcher::confirm(const Call& call, const Respond& respond) {
  show_message_box(call, respond, true, kConfirm);
}

void Dispatcher::show_message_box(const Call& call, const Respond& respond, bool question,
                                  std::string_view command) {
  const auto text = text_arg(call.args, "message");
  if (!text) {
    respond(false,
            "invalid args for command " + std::string(command) + ": expected `message` text");
    return;
  }
  const std::string title = text_arg(call.args, "title").value_or(settings_->product_name);
  // confirm answers with whether OK was chosen, while message answers null whatever the user did.
  backend_.message_box(*text, title, question, [respond, question](bool accepted) {
    if (question)
      respond(true, accepted);
    else
      respond(true, nullptr);
  });
}

}  // namespace qs::shell
