#include "config/permissions.hpp"

namespace qs::config {
namespace {

// The default sets of the core facilities, of the dialog facility and of the opener facility, plus
// the window's close. Hiding, showing, moving, resizing, minimising, maximising or focusing the
// window, changing its settings, creating or destroying windows and the opener's process functions
// are not granted.
constexpr shell::Grant kMainWindowGrants[] = {
    // application: 7
    {"app", "name"},
    {"app", "version"},
    {"app", "identifier"},
    {"app", "bundle_type"},
    {"app", "shell_version"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    // events: 4
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    // window: 25 read-only queries, the internal maximise toggle and close
    {"window", "get_all_windows"},
    {"window", "title"},
    {"window", "theme"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "scale_factor"},
    {"window", "is_fullscreen"},
    {"window", "is_minimized"},
    {"window", "is_maximized"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "is_maximizable"},
    {"window", "is_minimizable"},
    {"window", "is_closable"},
    {"window", "is_visible"},
    {"window", "is_enabled"},
    {"window", "is_always_on_top"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "available_monitors"},
    {"window", "monitor_from_point"},
    {"window", "cursor_position"},
    {"window", "internal_toggle_maximize"},
    {"window", "close"},
    // web view: 4
    {"webview", "get_all_webviews"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"webview", "internal_toggle_devtools"},
    // images: 5
    {"image", "new"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "rgba"},
    {"image", "size"},
    // menus: 22
    {"menu", "new"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "items"},
    {"menu", "get"},
    {"menu", "popup"},
    {"menu", "create_default"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_icon"},
    // system tray: 11
    {"tray", "new"},
    {"tray", "get_by_id"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_menu"},
    {"tray", "set_tooltip"},
    {"tray", "set_title"},
    {"tray", "set_visible"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_show_menu_on_left_click"},
    // paths: 8
    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},
    // resources: 1
    {"resources", "close"},
    // native dialogs: 5
    {"dialog", "ask"},
    {"dialog", "confirm"},
    {"dialog", "message"},
    {"dialog", "open"},
    {"dialog", "save"},
    // opener: 1
    {"opener", "open_url"},
};

}  // namespace

shell::Permissions main_window_permissions() { return {"main", kMainWindowGrants}; }

}  // namespace qs::config
