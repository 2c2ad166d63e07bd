#include "src/app/run.hpp"

#include <memory>
#include <optional>

#include "config/app_context.hpp"
#include "platform/assets/assets.hpp"
#include "platform/crash/crash.hpp"
#include "platform/shell/shell.hpp"
#include "qs_settings.hpp"
#include "src/app/config_thread.hpp"
#include "src/app/process_end.hpp"
#include "src/app/shell_app_handle.hpp"
#include "src/command_table.hpp"
#include "src/state.hpp"

namespace qs::app {

void run() {
  // 1. Crash reporting, held for the life of the process.
  crash::ClientGuard crash_client =
      crash::init(crash::Options{settings::kSentryDsn, crash::release_name()});

  // 2. Shared state: both download counters at 0, the extension status Pending.
  auto progress = std::make_shared<DownloadProgress>();
  CcxDownloadState ccx_download;

  // 3-5. The shell with its opener and dialog facilities.
  shell::Builder builder;
  builder.plugin_opener();
  builder.plugin_dialog();
  builder.runtime().set_escaped_exception_handler(
      [](const std::string& what) { crash::capture_panic(what); });

  // 6-7. The command table as the shell's handler of program commands, with the shared state.
  auto table = std::make_shared<CommandTable>(
      builder.runtime(), CommandContext{std::make_shared<ShellAppHandle>(builder.handle()),
                                        ManagedState{progress, ccx_download}});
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
    app.emplace(builder.build(std::move(*context)));
  } catch (const std::exception& e) {
    throw crash::Panic(std::string("error while running the application: ") + e.what());
  }

  // 10. The window's event loop; the process ends when the window has closed.
  app->run();
  end_process(std::move(crash_client));
}

}  // namespace qs::app
