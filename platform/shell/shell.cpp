// The GTK 3 + WebKitGTK side of the shell: the window, the web view with its navigation policy,
// the asset scheme and the toolkit's half of the dispatcher's backend.
#include "platform/shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <fstream>

#include "platform/shell/ipc.hpp"
#include "platform/shell/serve.hpp"

namespace qs::shell {
namespace {

// The same name must be used in the signal detail and in the handler registration in build().
constexpr const char* kMessageHandler = "qsIpc";

// The program was started by WebKitWebDriver to be driven through automation.
bool automation_requested() {
  // The file holds the arguments separated by NUL bytes. The first entry, the program itself, is
  // skipped, so only a later argument equal to "--automation" counts. If the file cannot be read,
  // the loop does not run and the answer is no.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  while (std::getline(in, arg, '\0')) {
    if (!first && arg == "--automation") return true;
    first = false;
  }
  return false;
}

// ---- asset scheme ---------------------------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the pointer that build() registers, which points to the settings held in the Core.
  const auto* settings = static_cast<const AppSettings*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> served;
  // A request for any other address of the scheme is answered as not found, and the table is never
  // read for it.
  if (uri && is_local_page(uri)) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    try {
      // serve_asset throws when the generator fails while making a style nonce. That failure
      // becomes the same not-found answer, so no document goes out with a weak nonce.
      served = serve_asset(*settings->assets, path ? path : "", settings->content_security_policy);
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
  // g_bytes_new copies the body, so the stream does not depend on served after this function
  // returns.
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

// Runs one posted piece of work on the main loop.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Each post runs once. Returning G_SOURCE_REMOVE drops the idle source, after which GLib calls
  // delete_posted to free the function.
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Holds a callback across a GLib signal or an asynchronous call.
template <class F>
gpointer hold(F f) {
  // The heap copy lives until release frees it with the signal's data, or until open_address's
  // completion takes it back.
  return new F(std::move(f));
}

template <class F>
void release(gpointer data, GClosure*) {
  delete static_cast<F*>(data);
}

}  // namespace

// Core owns the window, the view and the dispatcher, and acts as the dispatcher's Backend. The
// dispatcher calls post, evaluate and the facility methods, while WebKit signals feed it messages
// and document starts. The order of calls is: the offers and the handler first, then build(), then
// create_window().
class Core final : public Backend {
 public:
  // The dispatcher is made with this Core as its backend before any settings exist. build()
  // supplies them later through configure().
  Core() : dispatcher_(std::make_shared<Dispatcher>(*this)) {}

  Dispatcher& dispatcher() { return *dispatcher_; }

  // The offers are read only when build() configures the dispatcher, so they must come before
  // Builder::build.
  void offer_opener() { opener_ = true; }
  void offer_dialog() { dialog_ = true; }

  std::string version() const {
    // build() stores built_ with release after settings_ is filled, so a reader that sees true
    // also sees the settings. Before build() this gives an empty string.
    return built_.load(std::memory_order_acquire) ? settings_->version_text : std::string();
  }

  void build(AppSettings settings);
  void create_window();

  // ---- Backend ----
  void post(std::function<void()> work) override {
    // work runs later on the main loop. delete_posted frees it once the source is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    delete_posted);
  }

  void evaluate(const std::string& script) override {
    // Answers and events are for the local page only, whatever the policy let through.
    const gchar* address = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // The address is read again on every call, so a script is dropped once the view shows another
    // document. After the window is destroyed, view_ is null and nothing runs.
    if (!address || !is_local_page(address)) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void close_window() override {
    // Once the window is destroyed, the handler connected in create_window closes the dispatcher
    // and leaves the main loop.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }

  void open_address(const std::string& address,
                    std::function<void(std::optional<std::string>)> done) override;
  void message_box(const std::string& message, const std::string& title, bool question,
                   std::function<void(bool)> done) override;
  void pick_folder(const std::string& start_folder, const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override;

 private:
  using Done = std::function<void(std::optional<std::string>)>;
  using Answered = std::function<void(bool)>;

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

  std::shared_ptr<Dispatcher> dispatcher_;
  bool opener_ = false;
  bool dialog_ = false;

  std::optional<AppSettings> settings_;  // set once by build(), read-only afterwards
  std::atomic<bool> built_{false};
  // Decides both whether the web context accepts automation and whether the view is marked as
  // controlled by it.
  bool automation_ = false;

  // These are null before create_window and again after the window is destroyed. evaluate,
  // close_window and on_script_message check for that.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

// ---- transport and navigation ---------------------------------------------------------------

void Core::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data) {
  auto* self = static_cast<Core*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Values the page posted as anything other than a string are ignored.
  if (!self->view_ || !value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  const gchar* address = webkit_web_view_get_uri(self->view_);
  // The dispatcher receives the text together with the address of the document the view shows at
  // that moment.
  self->dispatcher_->receive(message, address ? address : "");
}

// Only the local page is ever loaded, and only into the top frame: every other navigation, a new
// window and any document for a frame are refused. Outside addresses leave through the opener.
gboolean Core::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
  // Decision types other than these two, such as a new-window action, keep allowed false and are
  // ignored.
  bool allowed = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    allowed = uri && is_local_page(uri);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const gchar* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // A response is taken only as the main resource of the main frame, so a frame cannot load even
    // the local page.
    allowed = webkit_response_policy_decision_is_main_frame_main_resource(response) && uri &&
              is_local_page(uri);
  }
  if (allowed) return FALSE;  // WebKit's own handling goes on
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void Core::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A committed load is the point where the view holds the new document, and the dispatcher is
  // told of each one.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Core*>(data)->dispatcher_->start_document();
}

// ---- facilities -----------------------------------------------------------------------------

void Core::open_address(const std::string& address, Done done) {
  // The done callback moves to the heap through hold. The unique_ptr in the completion takes it
  // back and frees it after it runs, on either branch.
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> d(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*d)(std::nullopt);
        } else {
          (*d)(std::string(error ? error->message : "unknown error"));
          if (error) g_error_free(error);
        }
      },
      hold(std::move(done)));
}

void Core::message_box(const std::string& message, const std::string& title, bool question,
                       Answered done) {
  // The message is passed through "%s", so any percent signs in it are shown as written and are
  // not read as formats.
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_), GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          (*static_cast<Answered*>(data))(response == GTK_RESPONSE_OK);
                          // Once the destroyed dialog is finalised, GLib frees the held callback
                          // through release<Answered>.
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        hold(std::move(done)), release<Answered>, GConnectFlags(0));
  // As in a browser's confirm, Enter answers yes.
  if (question) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show(dialog);
}

void Core::pick_folder(const std::string& start_folder, const std::string& title, Done done) {
  // The picker gets its title and starting folder and nothing else: no parent window, no filter,
  // no file name; its buttons, modality and the rest stay at the toolkit's defaults.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  // GTK answers a starting folder it cannot show with an error of its own; the picker then opens
  // where the toolkit would open it.
  if (!start_folder.empty() && g_file_test(start_folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_folder.c_str());
  g_signal_connect_data(chooser, "response",
                        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          std::optional<std::string> picked;
                          // A cancelled picker, or an accepted one that gives no local filename,
                          // answers nothing.
                          if (response == GTK_RESPONSE_ACCEPT) {
                            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                              picked = name;
                              g_free(name);
                            }
                          }
                          (*static_cast<Done*>(data))(std::move(picked));
                          // This drops the reference that gtk_file_chooser_native_new returned,
                          // and with the chooser gone, release<Done> frees the callback.
                          g_object_unref(d);
                        }),
                        hold(std::move(done)), release<Done>, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- window ---------------------------------------------------------------------------------

void Core::build(AppSettings settings) {
  // Both checks come before any state changes, so a failed build leaves settings_ unset and
  // version() empty.
  if (!settings.assets) throw std::runtime_error("the settings have no asset table");
  if (!gtk_init_check(nullptr, nullptr))
    throw std::runtime_error("GTK could not be initialised (no display?)");

  settings_ = std::move(settings);
  // There is one fresh key per run. The dispatcher is configured with it and the bridge script is
  // built with it, so both hold the same value.
  const std::string key = new_ipc_key();
  automation_ = automation_requested();
  dispatcher_->configure(DispatchSettings{key, settings_->window.label, settings_->product_name,
                                          settings_->permissions, settings_->opener, opener_,
                                          dialog_});

  web_context_ = webkit_web_context_new();
  // The handler receives a pointer into settings_, which has just been filled and is not
  // reassigned here afterwards.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kScheme).c_str(), serve_request,
                                         &*settings_, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // The scheme is registered as secure and as CORS-enabled, so the page loaded from it counts as a
  // secure context.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());

  // A session is accepted only when the program was started with --automation. The session is
  // given the product's name and version, and when it asks for a view it receives the existing one
  // instead of a new one.
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(
        web_context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* self = static_cast<Core*>(data);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, self->settings_->product_name.c_str());
          const Version& v = self->settings_->version;
          webkit_application_info_set_version(info, v.major, v.minor, v.patch);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             // This can be null if a session asks before create_window or after
                             // the window is destroyed.
                             return static_cast<Core*>(d)->view_;
                           }),
                           data);
        }),
        this);
  }

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
  const std::string origin_pattern = std::string(kLocalOrigin) + "/*";
  const gchar* allow[] = {origin_pattern.c_str(), nullptr};
  const std::string script = bridge_script(key);
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);

  // This is stored last and pairs with the acquire in version().
  built_.store(true, std::memory_order_release);
}

void Core::create_window() {
  // build() must come first: this reads settings_ and uses the context and the content manager
  // that build() made.
  const WindowSettings& wc = settings_->window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  if (wc.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  // The icon is used only when its byte count is exactly width × height × 4; a 16×16 icon needs
  // 1024 bytes. Otherwise the window keeps no icon.
  if (settings_->icon.width > 0 && settings_->icon.height > 0 &&
      settings_->icon.rgba.size() ==
          static_cast<std::size_t>(settings_->icon.width) * settings_->icon.height * 4) {
    // Rows are width × 4 bytes with no padding, and the format is RGB with alpha at 8 bits per
    // sample.
    GBytes* icon_bytes = g_bytes_new(settings_->icon.rgba.data(), settings_->icon.rgba.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, settings_->icon.width,
                                  settings_->icon.height, settings_->icon.width * 4);
    g_bytes_unref(icon_bytes);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  // The view shares the context where the scheme is registered and the content manager that holds
  // the bridge and the message handler.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                   content_, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // A window that cannot be resized takes its size from its content.
  gtk_widget_set_size_request(GTK_WIDGET(view_), wc.width, wc.height);
  gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The policy signal keeps navigation on the local page, and each committed load starts a new
  // document in the dispatcher.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // WebDriver's "close window" and the page's window.close() arrive as the view's close signal.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<Core*>(data);
                     if (self->window_) gtk_widget_destroy(self->window_);
                   }),
                   this);
  // The destroy handler closes the dispatcher and clears the pointers, so later calls to evaluate
  // or close_window do nothing. It then leaves the main loop, which ends App::run.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Core*>(data);
                     self->dispatcher_->close();
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  const std::string page =
      std::string(kLocalOrigin) + "/" + (wc.page == "index.html" ? "" : wc.page);
  webkit_web_view_load_uri(view_, page.c_str());
  gtk_widget_show_all(window_);
}

// ---- Handle, Builder and App ----------------------------------------------------------------

bool Handle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  return core_->dispatcher().emit(event, payload);
}

std::string Handle::version() const { return core_->version(); }

std::optional<std::string> Handle::pick_folder(const std::string& start_folder,
                                               const std::string& title) const {
  return core_->dispatcher().pick_folder(start_folder, title);
}

// The Core is shared by the builder, its handle and the App, so it stays alive while any of them
// does.
Builder::Builder() : core_(std::make_shared<Core>()), handle_(std::make_unique<Handle>(core_)) {}

Builder::~Builder() = default;

Builder& Builder::plugin_opener() {
  core_->offer_opener();
  return *this;
}

Builder& Builder::plugin_dialog() {
  core_->offer_dialog();
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler, NotFoundText not_found) {
  core_->dispatcher().set_invoke_handler(std::move(handler), std::move(not_found));
  return *this;
}

const Handle& Builder::handle() const { return *handle_; }

App Builder::build(AppSettings settings) {
  core_->build(std::move(settings));
  return App(core_);
}

// The window is made only here, after build(), and gtk_main blocks until the destroy handler quits
// the loop.
void App::run() {
  core_->create_window();
  gtk_main();
}

}  // namespace qs::shell
