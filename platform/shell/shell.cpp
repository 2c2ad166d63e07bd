// The GTK 3 + WebKitGTK side of the shell.
#include "platform/shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "config/permissions.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/serve.hpp"

namespace qs::shell {
namespace {

constexpr const char* kMessageHandler = "qsIpc";

// The program was started by WebKitWebDriver to be driven through automation.
bool automation_requested() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  while (std::getline(in, arg, '\0')) {
    if (!first && arg == "--automation") return true;
    first = false;
  }
  return false;
}

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

class Core : public std::enable_shared_from_this<Core> {
 public:
  rt::Runtime runtime;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  bool opener = false;
  bool dialog = false;
  InvokeHandler invoke;
  NotFoundText not_found;

  std::optional<config::AppContext> context;  // set once by build(), read-only afterwards
  std::atomic<bool> built{false};
  std::string key;
  bool automation = false;
  std::thread::id main_thread;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;

  // Everything bound for the page, in order: answers, events and dialog work.
  bool post_main(std::function<void()> fn) {
    {
      std::lock_guard lock(queue_mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(fn));
      if (scheduled_) return true;
      scheduled_ = true;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, &Core::drain, this, nullptr);
    return true;
  }

  void mark_closed() {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
  }

  void eval(const std::string& script) {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  Respond responder(std::uint64_t id) {
    std::weak_ptr<Core> weak = weak_from_this();
    return [weak, id](bool ok, nlohmann::ordered_json value) {
      auto self = weak.lock();
      if (!self) return;
      std::string script = resolve_script(id, ok, value);
      self->post_main([self = self.get(), script = std::move(script)] { self->eval(script); });
    };
  }

  // Main thread only.
  std::uint64_t listen(const std::string& event, std::uint64_t handler) {
    const std::uint64_t id = next_event_id_++;
    listeners_[event].push_back({id, handler});
    return id;
  }
  void unlisten(const std::string& event, std::uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    std::erase_if(it->second, [id](const Listener& l) { return l.id == id; });
  }
  void deliver(const std::string& event, const std::string& payload_json) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    // A copy: a listener's own script may not run before this loop ends, but stay safe anyway.
    const std::vector<Listener> targets = it->second;
    for (const Listener& l : targets) eval(event_script(l.handler, event, l.id, payload_json));
  }

  void handle_message(const std::string& text);
  void handle_facility(const IpcMessage& m, const Respond& respond);
  void create_window();

 private:
  struct Listener {
    std::uint64_t id;
    std::uint64_t handler;
  };

  static gboolean drain(gpointer data) {
    auto* self = static_cast<Core*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->queue_mutex_);
      batch.swap(self->queue_);
      self->scheduled_ = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
  }

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  std::unordered_map<std::string, std::vector<Listener>> listeners_;
  std::uint64_t next_event_id_ = 1;
};

namespace {

// ---- asset scheme ---------------------------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<Core*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> served;
  if (uri && is_local_page(uri)) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    try {
      served = serve_asset(*core->context->assets, path ? path : "",
                           core->context->content_security_policy);
    } catch (const std::exception&) {
      served.reset();
    }
  }
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = served->body.size();
  GBytes* bytes = g_bytes_new(served->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// ---- transport ------------------------------------------------------------------------------

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* core = static_cast<Core*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message(text ? text : "");
  g_free(text);
  core->handle_message(message);
}

// ---- dialogs --------------------------------------------------------------------------------

void show_message_box(Core* core, const std::string& message,
                      const std::optional<std::string>& title, bool question, Respond respond) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(core->window), GTK_DIALOG_MODAL,
                                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       title ? title->c_str() : core->context->identity.product_name.c_str());
  auto* held = new Respond(std::move(respond));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* r = static_cast<Respond*>(data);
        const bool question_box = g_object_get_data(G_OBJECT(d), "qs-question") != nullptr;
        if (question_box) {
          (*r)(true, response == GTK_RESPONSE_OK);
        } else {
          (*r)(true, nullptr);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<Respond*>(data); },
      GConnectFlags(0));
  if (question) {
    g_object_set_data(G_OBJECT(dialog), "qs-question", GINT_TO_POINTER(1));
    // As in a browser's confirm, Enter answers yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  gtk_widget_show(dialog);
}

}  // namespace

void Core::handle_message(const std::string& text) {
  // Only the local page of the main window may call; the key shows that the message comes from
  // the bridge script of this process.
  if (!view || !is_local_page(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : ""))
    return;
  std::optional<IpcMessage> m = read_ipc_message(text, key);
  if (!m) return;
  Respond respond = responder(m->id);

  if (m->command.find('|') != std::string::npos) {
    if (!config::is_allowed(context->permissions, m->command, context->windows.front().label,
                            true)) {
      respond(false, config::not_allowed_text(m->command));
      return;
    }
    handle_facility(*m, respond);
    return;
  }

  const std::string name = m->command;
  if (!invoke || !invoke(Invocation{m->command, std::move(m->args), respond})) {
    respond(false, not_found ? not_found(name) : "Command " + name + " not found");
  }
}

void Core::handle_facility(const IpcMessage& m, const Respond& respond) {
  const nlohmann::json& args = m.args;
  if (m.command == "plugin:event|listen") {
    auto event = text_arg(args, "event");
    const auto handler = args.find("handler");
    if (!event || event->empty() || handler == args.end() || !handler->is_number_unsigned()) {
      respond(false,
              "invalid args for command plugin:event|listen: expected `event` text and `handler` "
              "number");
      return;
    }
    respond(true, listen(*event, handler->get<std::uint64_t>()));
    return;
  }
  if (m.command == "plugin:event|unlisten") {
    auto event = text_arg(args, "event");
    const auto id = args.find("eventId");
    if (!event || id == args.end() || !id->is_number_unsigned()) {
      respond(false,
              "invalid args for command plugin:event|unlisten: expected `event` text and `eventId` "
              "number");
      return;
    }
    unlisten(*event, id->get<std::uint64_t>());
    respond(true, nullptr);
    return;
  }
  if (m.command == "plugin:window|close") {
    const auto label = text_arg(args, "label").value_or(context->windows.front().label);
    if (label != context->windows.front().label) {
      respond(false, "window not found: " + label);
      return;
    }
    respond(true, nullptr);
    // After the answer's script has been queued; the window's end ends the process.
    post_main([this] {
      if (window) gtk_window_close(GTK_WINDOW(window));
    });
    return;
  }
  if (opener && m.command == "plugin:opener|open_url") {
    const auto url = text_arg(args, "url");
    if (!url || !config::opener_accepts(context->opener, *url)) {
      respond(false, "Not allowed to open url " + url.value_or(""));
      return;
    }
    auto* held = new Respond(respond);
    g_app_info_launch_default_for_uri_async(
        url->c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Respond> r(static_cast<Respond*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*r)(true, nullptr);
          } else {
            (*r)(false, std::string("failed to open the address: ") +
                            (error ? error->message : "unknown error"));
            if (error) g_error_free(error);
          }
        },
        held);
    return;
  }
  if (dialog && (m.command == "plugin:dialog|message" || m.command == "plugin:dialog|confirm")) {
    const auto message = text_arg(args, "message");
    if (!message) {
      respond(false, "invalid args for command " + m.command + ": expected `message` text");
      return;
    }
    show_message_box(this, *message, text_arg(args, "title"), m.command == "plugin:dialog|confirm",
                     respond);
    return;
  }
  respond(false, not_found ? not_found(m.command) : "Command " + m.command + " not found");
}

void Core::create_window() {
  const config::WindowConfig& wc = context->windows.front();
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  if (wc.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  GBytes* icon_bytes = g_bytes_new(context->icon.data(), context->icon.size());
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize,
                                config::kIconSize, config::kIconSize * 4);
  g_bytes_unref(icon_bytes);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);

  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                   content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  // A window that cannot be resized takes its size from its content.
  gtk_widget_set_size_request(GTK_WIDGET(view), wc.width, wc.height);
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // WebDriver's "close window" and the page's window.close() arrive as the view's close signal.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<Core*>(data);
                     if (self->window) gtk_widget_destroy(self->window);
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Core*>(data);
                     self->mark_closed();
                     self->window = nullptr;
                     self->view = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  const std::string page =
      std::string(kLocalOrigin) + "/" + (wc.page == "index.html" ? "" : wc.page);
  webkit_web_view_load_uri(view, page.c_str());
  gtk_widget_show_all(window);
}

// ---- Handle ---------------------------------------------------------------------------------

bool Handle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  std::string name(event);
  std::string json = to_script_json(payload);
  Core* core = core_.get();
  return core->post_main(
      [core, name = std::move(name), json = std::move(json)] { core->deliver(name, json); });
}

std::string Handle::version() const {
  return core_->built.load(std::memory_order_acquire) ? core_->context->identity.version_text
                                                      : std::string();
}

std::optional<std::string> Handle::pick_folder(const std::string& start_folder,
                                               const std::string& title) const {
  if (std::this_thread::get_id() == core_->main_thread) return std::nullopt;
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  Core* core = core_.get();
  const bool queued = core->post_main([core, answer, start_folder, title] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), core->window ? GTK_WINDOW(core->window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    if (!start_folder.empty() && g_file_test(start_folder.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_folder.c_str());
    }
    auto* held = new std::shared_ptr<std::promise<std::optional<std::string>>>(answer);
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto& promise =
              *static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
          std::optional<std::string> picked;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
              picked = name;
              g_free(name);
            }
          }
          promise->set_value(std::move(picked));
          g_object_unref(d);
        }),
        held,
        +[](gpointer data, GClosure*) {
          delete static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
        },
        GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  if (!queued) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the window went away with the picker open
  }
}

rt::Runtime& Handle::runtime() const { return core_->runtime; }

std::unordered_map<std::type_index, std::shared_ptr<void>>& Handle::managed() const {
  return core_->managed;
}

// ---- Builder and App ------------------------------------------------------------------------

Builder::Builder() : core_(std::make_shared<Core>()), handle_(std::make_unique<Handle>(core_)) {
  core_->main_thread = std::this_thread::get_id();
}

Builder::~Builder() = default;

Builder& Builder::plugin_opener() {
  core_->opener = true;
  return *this;
}

Builder& Builder::plugin_dialog() {
  core_->dialog = true;
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler, NotFoundText not_found) {
  core_->invoke = std::move(handler);
  core_->not_found = std::move(not_found);
  return *this;
}

const Handle& Builder::handle() const { return *handle_; }

rt::Runtime& Builder::runtime() { return core_->runtime; }

App Builder::build(config::AppContext context) {
  if (context.windows.empty()) throw std::runtime_error("the configuration has no window");
  if (!context.assets) throw std::runtime_error("the configuration has no asset table");
  if (!gtk_init_check(nullptr, nullptr))
    throw std::runtime_error("GTK could not be initialised (no display?)");

  Core& c = *core_;
  c.main_thread = std::this_thread::get_id();
  c.context = std::move(context);
  c.key = new_ipc_key();
  c.automation = automation_requested();

  c.web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(c.web_context, std::string(kScheme).c_str(), serve_request,
                                         &c, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(c.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());

  if (c.automation) {
    webkit_web_context_set_automation_allowed(c.web_context, TRUE);
    g_signal_connect(
        c.web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* self = static_cast<Core*>(data);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, self->context->identity.product_name.c_str());
          const config::SemVer& v = self->context->identity.version;
          webkit_application_info_set_version(info, v.major, v.minor, v.patch);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             return static_cast<Core*>(d)->view;
                           }),
                           data);
        }),
        &c);
  }

  c.content = webkit_user_content_manager_new();
  g_signal_connect(c.content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), &c);
  webkit_user_content_manager_register_script_message_handler(c.content, kMessageHandler);
  const std::string origin_pattern = std::string(kLocalOrigin) + "/*";
  const gchar* allow[] = {origin_pattern.c_str(), nullptr};
  const std::string script = bridge_script(c.key);
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(c.content, bridge);
  webkit_user_script_unref(bridge);

  c.built.store(true, std::memory_order_release);
  return App(core_);
}

void App::run() {
  core_->create_window();
  gtk_main();
  // The window is gone: the process ends here, without unwinding into the program's start-up.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace qs::shell
