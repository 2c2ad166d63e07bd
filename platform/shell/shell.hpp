// The application shell: one GTK window with a WebKit web view that shows the embedded page and
// only the embedded page, the page's transport to the program's commands (routed by
// `Dispatcher`), events to the page, permission-checked shell facilities (events, window close,
// opener, dialogs) and the folder picker. Only the shell's own sources include GTK and WebKit
// headers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.hpp"
#include "platform/shell/dispatcher.hpp"
#include "platform/shell/version.hpp"
#include "platform/shell/window.hpp"

namespace qs::shell {

// What the shell opens, given by the application when it builds the shell.
struct AppSettings {
  std::string product_name;  // the automation session's name, a message box's default title
  Version version;           // reported to an automation session
  std::string version_text;  // what Handle::version() answers once the application is built
  WindowSettings window;
  Picture icon;                         // the window's icon; none when empty
  std::string content_security_policy;  // the policy of every HTML document the scheme serves
  Permissions permissions;              // the page's grants of the shell's own facilities
  OpenerSettings opener;
  const assets::AssetTable* assets = nullptr;  // the page's files; must outlive the shell
};

class Core;

// What the program's commands reach of the shell, from any thread.
class Handle {
 public:
  explicit Handle(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  // Queues a named event for the page's listeners; events reach the page in emission order.
  // False once the window is gone.
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) const;

  // The application's version text; "" before the application is built.
  std::string version() const;

  // Shows the folder picker on the GTK main loop and waits for the user's answer. Must not be
  // called on the main thread (it answers nothing there).
  std::optional<std::string> pick_folder(const std::string& start_folder,
                                         const std::string& title) const;

 private:
  std::shared_ptr<Core> core_;
};

class App;

class Builder {
 public:
  // The default builder: no facilities beyond events and the window.
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Opening addresses with the system's default handler, checked against the opener setting.
  Builder& plugin_opener();
  // Native message and confirmation boxes for the page's alert and confirm.
  Builder& plugin_dialog();

  Builder& invoke_handler(InvokeHandler handler, NotFoundText not_found = {});

  // The handle that commands receive; valid before and after build().
  const Handle& handle() const;

  // Initialises GTK and makes the web context, the asset scheme and the transport ready for the
  // window. Throws std::runtime_error when the settings have no asset table or GTK cannot start
  // (no display).
  App build(AppSettings settings);

 private:
  std::shared_ptr<Core> core_;
  std::unique_ptr<Handle> handle_;
};

class App {
 public:
  // Creates the window from the settings, loads its page and runs the event loop until the
  // window has closed.
  void run();

 private:
  friend class Builder;
  explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

}  // namespace qs::shell
