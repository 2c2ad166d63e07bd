/*
 * Installs the extension package through the plugin installer agent. install_ccx drives every step
 * in order: it waits until the shared download state reports the package ready, checks that the
 * file exists on the blocking pool, and finds the agent among fixed candidate paths. It then runs
 * the agent's install and repeats its listing until the extension's name shows. Progress events go
 * to the app between steps. Any failure becomes an Install-kind error whose text names the step.
 */
#include "src/commands/ccx/upia.hpp"

#include "platform/base/utf8.hpp"
#include "platform/text/unicode.hpp"
#include "platform/win/environment.hpp"
#include "platform/win/paths.hpp"
#include "platform/win/process.hpp"
#include "qs_settings.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/console.hpp"
#include "src/files.hpp"

namespace qs::ccx {

namespace fs = std::filesystem;

namespace {

InstallerError install_error(std::string text) { return InstallerError::install(std::move(text)); }

void emit_ccx_progress(AppHandle& app, std::string_view text) {
  (void)app.emit(kInstallProgressEvent, nlohmann::ordered_json(text));
}

// What a status read means to the wait: done, a failure, or keep waiting (nothing).
std::optional<Outcome<void>> decide(const CcxDownloadStatus& status) {
  // Only a ready status ends the wait with success; every other final status carries its own error
  // text.
  if (std::holds_alternative<CcxReady>(status)) return Outcome<void>();
  if (const auto* failed = std::get_if<CcxFailed>(&status)) {
    return Outcome<void>(err(install_error(kDownloadFailedPrefix + failed->text)));
  }
  if (std::holds_alternative<CcxNotRequested>(status))
    return Outcome<void>(err(install_error(kDownloadNotStarted)));
  // Any status not handled above, such as one still pending, means keep waiting.
  return std::nullopt;
}

std::string both_outputs(const UpiaOutput& o) { return o.stderr_text + "\n" + o.stdout_text; }

}  // namespace

// Only the download wait and the package path are set here; the listing and run limits keep the
// struct's defaults.
UpiaSetup default_upia_setup() {
  UpiaSetup setup;
  setup.download_wait = std::chrono::seconds(settings::kCcxDownloadWaitSeconds);
  // A function, not a path, so the package location is worked out afresh on each install.
  setup.package_path = &download::ccx_download_path;
  return setup;
}

// find_upia tries these in this order: 64-bit remote components, 64-bit, 32-bit remote components,
// 32-bit.
std::vector<std::string> upia_candidates() {
  const std::string x64 = win::program_files();
  const std::string x86 = win::program_files_x86();
  return {x64 + kRemoteComponentsRest, x64 + kUpiRest, x86 + kRemoteComponentsRest, x86 + kUpiRest};
}

Outcome<fs::path> find_upia() {
  for (const auto& candidate : upia_candidates()) {
    // A candidate whose host path cannot be formed is skipped like one that does not exist.
    auto host = win::host_path(candidate);
    if (host && path_exists(*host)) return *host;
  }
  return err(install_error(kUpiaNotFound));
}

rt::Task<Outcome<void>> wait_for_ccx_download(CcxDownloadState state,
                                              std::chrono::milliseconds longest_wait) {
  // A status that is already final returns at once, and the deadline starts only after this first
  // read.
  if (auto decided = decide(get_ccx_status(state))) co_return std::move(*decided);
  const auto deadline = rt::Clock::now() + longest_wait;
  auto ex = co_await asio::this_coro::executor;
  while (rt::Clock::now() < deadline) {
    // Armed before the read, so that a change between the read and the sleep still wakes us.
    auto waiter = state.notifier().arm(ex);
    if (auto decided = decide(get_ccx_status(state))) co_return std::move(*decided);
    co_await waiter.wait_until(deadline);
  }
  // One last read after the deadline, so that a status reached just as time ran out is not
  // reported as a timeout.
  if (auto decided = decide(get_ccx_status(state))) co_return std::move(*decided);
  co_return err(install_error(kDownloadNotInTime));
}

rt::Task<Outcome<UpiaOutput>> run_upia(fs::path agent, std::vector<std::string> args,
                                       std::chrono::milliseconds run_limit) {
  win::RunOptions options;
  options.time_limit = run_limit;
  auto run = co_await win::run_process(std::move(agent), std::move(args), options);
  // A process that could not be started at all is reported with the system's error text.
  if (!run.ok()) co_return err(install_error(kRunFailedPrefix + os_error_display(run.error())));
  // std::string is needed because two const char* values cannot be joined with +.
  if (run.value().timed_out)
    co_return err(install_error(std::string(kRunFailedPrefix) + kRunTimedOut));
  UpiaOutput out;
  out.stdout_text = utf8::decode_lossy(run.value().stdout_bytes);
  out.stderr_text = utf8::decode_lossy(run.value().stderr_bytes);
  // A nonzero exit still yields an output. The caller decides whether it is a failure.
  out.code = static_cast<std::int32_t>(run.value().exit_status);
  out.success = run.value().exit_status == 0;
  co_return out;
}

void log_upia_output(std::string_view operation, const UpiaOutput& output) {
  const std::string head = "UPIA " + std::string(operation) + " ";
  console_line(head + "exit code: Some(" + std::to_string(output.code) + ")");
  console_line(head + "stdout: " + std::string(text::trim_white_space(output.stdout_text)));
  const std::string_view err_text = text::trim_white_space(output.stderr_text);
  // Stderr is logged only when it is not blank, while stdout is always logged, even when empty.
  if (!err_text.empty()) console_line(head + "stderr: " + std::string(err_text));
}

rt::Task<Outcome<bool>> wait_for_upia_registration(fs::path agent, std::string name, int attempts,
                                                   std::chrono::milliseconds pause,
                                                   std::chrono::milliseconds run_limit) {
  // Zero or a negative count still runs one listing.
  const int n = attempts < 1 ? 1 : attempts;
  std::string last_stdout;
  const std::vector<std::string> list_args = {"/list", "all"};
  for (int attempt = 1; attempt <= n; ++attempt) {
    // A run that cannot start or that times out ends the whole wait at once, with no further
    // attempts.
    QS_CO_TRY(listing, co_await run_upia(agent, list_args, run_limit));
    log_upia_output("list", listing);
    if (!listing.success) co_return err(install_error(kListFailedPrefix + both_outputs(listing)));
    // This is a plain substring search of stdout, so the name may appear anywhere in the listing.
    if (listing.stdout_text.find(name) != std::string::npos) co_return true;
    last_stdout = std::move(listing.stdout_text);
    // The pause only comes between attempts. With 5 attempts and a 1 s pause, there are at most 5
    // runs and 4 pauses.
    if (attempt < n && pause.count() > 0) co_await rt::sleep_for(pause);
  }
  console_line("UPIA list did not contain '" + name + "' after " + std::to_string(n) +
               " attempt(s). Last stdout: " + std::string(text::trim_white_space(last_stdout)));
  // Not finding the name is not an error here; install_ccx turns it into one.
  co_return false;
}

rt::Task<Outcome<void>> install_ccx(AppHandlePtr app, CcxDownloadState state,
                                    std::shared_ptr<const UpiaSetup> setup) {
  QS_CO_TRY_VOID(co_await wait_for_ccx_download(state, setup->download_wait));
  const fs::path package = setup->package_path();
  auto check_package = [package] { return path_exists(package); };
  // The existence check runs on the blocking pool. A lost task is treated the same as a missing
  // file.
  auto exists = co_await rt::spawn_blocking(app->runtime().blocking_pool(), check_package);
  if (!exists.ok() || !exists.value()) co_return err(install_error(kPackageMissing));

  emit_ccx_progress(*app, kLocatingMessage);
  QS_CO_TRY(agent, find_upia());
  emit_ccx_progress(*app, kInstallingMessage);
  const std::vector<std::string> install_args = {"/install", package.string()};
  QS_CO_TRY(installed, co_await run_upia(agent, install_args, setup->run_limit));
  log_upia_output("install", installed);
  // An exit of 0 is not enough: the failure marker in either stream also counts as a failed
  // install.
  if (!installed.success || installed.stdout_text.find(kFailureMarker) != std::string::npos ||
      installed.stderr_text.find(kFailureMarker) != std::string::npos) {
    co_return err(install_error(kInstallFailedPrefix + both_outputs(installed)));
  }

  emit_ccx_progress(*app, kWaitingMessage);
  QS_CO_TRY(registered,
            co_await wait_for_upia_registration(agent, kExtensionDisplayName, setup->list_attempts,
                                                setup->list_pause, setup->run_limit));
  // The error includes the trimmed install stdout, for diagnosis.
  if (!registered) {
    co_return err(install_error(std::string(kNotRegistered) + "\n" +
                                std::string(text::trim_white_space(installed.stdout_text))));
  }
  emit_ccx_progress(*app, kVerifiedMessage);
  (void)app->emit(kInstallCompleteEvent, nullptr);
  console_line(kInstalledConsoleLine);
  co_return Outcome<void>();
}

void register_upia_commands(CommandTable& table, std::shared_ptr<const UpiaSetup> setup) {
  bind_command(table, "check_upia_available",
               [](const CommandContext&) { return find_upia().ok(); });
  // Every call shares the one setup captured here.
  bind_command(table, "install_ccx", [setup](const CommandContext& ctx) {
    return install_ccx(ctx.app, ctx.state.ccx_download, setup);
  });
}

}  // namespace qs::ccx
