// The shell's dispatcher, without any toolkit: it reads the page's messages, routes program
// commands to the invoke handler and the shell's own facilities through their table (with the
// permission check), keeps the page's listeners, and queues answers and events for the page in
// order. What only the toolkit can do goes through `Backend`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/opener.hpp"
#include "platform/shell/permissions.hpp"

namespace qs::shell {

// Sends the single answer of one call: a JSON result (ok) or a rejection value. Callable from any
// thread; the answer reaches the page on the main thread.
using Respond = std::function<void(bool ok, nlohmann::ordered_json value)>;

// One call of a program command (a name without "|") as the page made it.
struct Invocation {
  std::string command;
  nlohmann::json args;
  Respond respond;
};

// Answers whether it took the call; a call it did not take is rejected with the not-found text.
using InvokeHandler = std::function<bool(Invocation)>;
using NotFoundText = std::function<std::string(std::string_view command)>;

// The shell's not-found text, "Command <command> not found", unless the program words its own. A
// long name is echoed cut (text::echoed), so that a huge name still gives a short refusal.
std::string command_not_found_text(std::string_view command);

// What the dispatcher needs of the toolkit. `post` may be called from any thread; everything else
// is called on the main thread only.
class Backend {
 public:
  virtual ~Backend() = default;

  // Runs `work` on the main loop, soon.
  virtual void post(std::function<void()> work) = 0;
  // Evaluates a script in the page's current document.
  virtual void evaluate(const std::string& script) = 0;
  virtual void close_window() = 0;
  // Opens an address with the system's default handler; `done` gets the failure's text, if any.
  virtual void open_address(const std::string& address,
                            std::function<void(std::optional<std::string> failure)> done) = 0;
  // A modal message box (`question`: with OK and Cancel); `done` gets whether OK was chosen.
  virtual void message_box(const std::string& message, const std::string& title, bool question,
                           std::function<void(bool accepted)> done) = 0;
  // The folder picker; `done` gets the chosen folder or nothing. A picker that goes away without
  // an answer may drop `done` unanswered.
  virtual void pick_folder(const std::string& start_folder, const std::string& title,
                           std::function<void(std::optional<std::string> folder)> done) = 0;
};

// What the dispatcher takes from the application when the window is built.
struct DispatchSettings {
  std::string key;           // the per-process key of the bridge script
  std::string window_label;  // the one window's label
  std::string product_name;  // a message box's title when the page gives none
  Permissions permissions;   // the application's grants of the shell's facilities
  OpenerSettings opener;
  bool opener_offered = false;  // plugin:opener|open_url
  bool dialog_offered = false;  // plugin:dialog|message and |confirm
};

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
 public:
  // The thread that constructs the dispatcher is its main thread.
  explicit Dispatcher(Backend& backend);

  void set_invoke_handler(InvokeHandler handler, NotFoundText not_found);

  // Main thread, once, before the first message.
  void configure(DispatchSettings settings);

  // Main thread: one message posted by the bridge script of the document at `document_address`.
  // Messages of anything but the local page, and messages the bridge did not write, are dropped.
  void receive(std::string_view text, std::string_view document_address);

  // Main thread: a new document has replaced the page's document. It starts with no listeners;
  // answers still owed to the old document are dropped when they come.
  void start_document();

  // Any thread: queues a named event for the current document's listeners. False once closed.
  bool emit(std::string_view event, const nlohmann::ordered_json& payload);

  // A worker thread: shows the folder picker on the main loop and waits for the answer. Nothing on
  // the main thread (which would wait for itself) and once the window is gone.
  std::optional<std::string> pick_folder(const std::string& start_folder, const std::string& title);

  // Main thread: the window is gone. Queued work is dropped and nothing more is queued.
  void close();

  // The text of a call nobody offers.
  std::string not_found_text(std::string_view command) const;

 private:
  struct Listener {
    std::uint64_t id;
    std::uint64_t handler;
    std::string document;
  };
  struct Call {
    std::uint64_t id;
    std::string document;
    nlohmann::json args;
  };
  using Facility = void (Dispatcher::*)(const Call& call, const Respond& respond);
  enum class Plugin { core, opener, dialog };
  struct FacilityEntry {
    Facility handle;
    Plugin plugin;
  };

  // Queues main-thread work behind every answer and event queued before it.
  bool queue(std::function<void()> work);
  void drain();
  Respond responder(std::uint64_t id, std::string document);
  const FacilityEntry* facility(std::string_view command) const;
  void deliver(const std::string& event, const std::string& payload_json);

  void listen(const Call& call, const Respond& respond);
  void unlisten(const Call& call, const Respond& respond);
  void close_window(const Call& call, const Respond& respond);
  void open_url(const Call& call, const Respond& respond);
  void message(const Call& call, const Respond& respond);
  void confirm(const Call& call, const Respond& respond);
  void show_message_box(const Call& call, const Respond& respond, bool question,
                        std::string_view command);

  Backend& backend_;
  const std::thread::id main_thread_;
  std::unordered_map<std::string, FacilityEntry> facilities_;
  InvokeHandler invoke_;
  NotFoundText not_found_;
  std::optional<DispatchSettings> settings_;

  // Main thread only.
  std::uint64_t generation_ = 0;
  std::unordered_map<std::string, std::vector<Listener>> listeners_;
  std::uint64_t next_event_id_ = 1;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace qs::shell
