#include "src/app/run.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/assets/assets.hpp"
#include "platform/base/panic.hpp"
#include "platform/crash/crash.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/win/paths.hpp"
#include "qs_settings.hpp"
#include "src/app/config_thread.hpp"
#include "src/app/crash_settings.hpp"
#include "src/app/process_end.hpp"
#include "src/app/shell_app_handle.hpp"
#include "src/command_table.hpp"
#include "src/commands/registry.hpp"

namespace qs::app {
namespace {

// What the shell opens, from the application configuration: its one window, the page's policy,
// permissions and opener setting, and the embedded assets.
shell::AppSettings shell_settings(const config::AppContext& context) {
  if (context.windows.empty()) throw std::runtime_error("the configuration has no window");
  const config::WindowConfig& window = context.windows.front();
  return shell::AppSettings{
      .product_name = context.identity.product_name,
      .version = context.identity.version,
      .version_text = context.identity.version_text,
      .window = window,
      .icon = {config::kIconSize, config::kIconSize,
               std::vector<std::uint8_t>(context.icon.begin(), context.icon.end())},
      .content_security_policy = context.content_security_policy,
      .permissions = context.permissions,
      .opener = context.opener,
      .assets = context.assets,
  };
}

}  // namespace

void run() {
  // 1. Crash reporting, held for the life of the process.
  crash::ClientGuard crash_client = crash::init(crash_options());

  // Where this machine keeps the folders that stand for the Windows drives, before any command can
  // place a Windows path.
  win::set_drives_folder(settings::kDrivesFolder);

  // 2. Shared state: both download counters at 0, the extension status Pending, no download in
  // flight, the installer's gate open and the process-wide version cache.
  ManagedState state;

  // The async runtime that runs every command and download, for the life of the process.
  rt::Runtime runtime;
  runtime.set_escaped_exception_handler(
      [](const std::string& what) { crash::capture_panic(what); });

  // 3-5. The shell with its opener and dialog facilities.
  shell::Builder builder;
  builder.plugin_opener();
  builder.plugin_dialog();

  // 6-7. The command table as the shell's handler of program commands, with the shared state.
  auto table = std::make_shared<CommandTable>(
      runtime, CommandContext{std::make_shared<ShellAppHandle>(builder.handle(), runtime),
                              std::move(state)});
  register_all_commands(*table);
  builder.invoke_handler([table](shell::Invocation call) {
    return table->take(
        Call{std::move(call.command), Payload(std::move(call.args)),
             [respond = std::move(call.respond)](Answer a) { respond(a.ok, std::move(a.value)); }});
  });

  // 8. The application configuration, on its own 8 MiB thread.
  std::optional<config::AppContext> context;
  run_on_config_thread(
      [&context] { context = config::build_app_context(assets::embedded_assets()); });

  // 9. The application.
  std::optional<shell::App> app;
  try {
    app.emplace(builder.build(shell_settings(*context)));
  } catch (const std::exception& e) {
    throw Panic(std::string("error while running the application: ") + e.what());
  }

  // 10. The window's event loop; the process ends when the window has closed.
  app->run();
  end_process(std::move(crash_client));
}

}  // namespace qs::app
