#include "src/commands/installer/run.hpp"

#include <system_error>

#include "platform/base/utf8.hpp"
#include "platform/text/unicode.hpp"
#include "platform/win/process.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/installer/questionnaire.hpp"
#include "src/files.hpp"

namespace qs::installer {

namespace fs = std::filesystem;

namespace {

void emit_installer_progress(AppHandle& app, std::string_view phase, std::string_view message) {
  nlohmann::ordered_json event;
  event["phase"] = phase;
  event["message"] = message;
  (void)app.emit(kInstallerProgressEvent, event);
}

std::string switch_value(bool on) { return on ? "1" : "0"; }

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// Frees the gate when the run that entered it ends, however it ends.
struct GateHold {
  std::shared_ptr<RunGate> gate;
  ~GateHold() { gate->leave(); }
};

}  // namespace

InstallerSetup default_installer_setup() {
  InstallerSetup setup;
  setup.installer_path = &download::installer_download_path;
  return setup;
}

fs::path log_path_for(const fs::path& installer) {
  return fs::path(installer).replace_extension("install.log");
}

std::vector<std::string> installer_arguments(const InstallChoices& choices,
                                             const std::optional<std::string>& content_location,
                                             const fs::path& log_path) {
  std::vector<std::string> args = {
      "/VERYSILENT",
      "/SUPPRESSMSGBOXES",
      "/NORESTART",
      "/LOG=" + log_path.string(),
      "/Standalone=" + switch_value(choices.standalone),
      "/VST2=" + switch_value(choices.vst2),
      "/VST3=" + switch_value(choices.vst3),
      "/AAX=" + switch_value(choices.aax),
  };
  if (content_location) args.push_back("/LibraryDir=" + *content_location);
  return args;
}

std::vector<std::string> log_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  if (!utf8::is_valid(bytes)) return lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (next != end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (!line.empty()) lines.emplace_back(line);
    at = next;
  }
  return lines;
}

std::int32_t signed_exit_code(std::uint32_t status) { return static_cast<std::int32_t>(status); }

rt::Task<Outcome<void>> run_installer(AppHandlePtr app, InstallChoices choices,
                                      std::optional<std::string> content_location,
                                      std::optional<std::string> persona,
                                      std::shared_ptr<RunGate> gate,
                                      std::shared_ptr<const InstallerSetup> setup) {
  // One run at a time: a second call would start the same file again and share its log, and the
  // first to end would remove both under the other.
  if (!gate->try_enter()) co_return err(InstallerError::install(kAlreadyRunning));
  GateHold hold{std::move(gate)};

  // Another installer process may be checking, downloading or running the package: wait until it
  // is done, then run what it left (or find nothing, after its run removed the package).
  auto& pool = app->runtime().blocking_pool();
  fs::path package = setup->installer_path();
  // In a shared base another user could have made the folder and put a program of theirs in the
  // package's place, or could hold its lock: the run goes on only in a folder of this user's alone.
  if (setup->folder_base() == download::FolderBase::Shared) {
    QS_CO_TRY_VOID(
        co_await download::make_folder(pool, package.parent_path(), download::FolderBase::Shared));
  }
  auto lock = co_await download::lock_package(pool, std::move(package), setup->lock_poll);
  if (!path_exists(setup->installer_path())) {
    setup->crash(kPackageNotFoundReport, crash::Level::Error, {});
    co_return err(InstallerError::install(kPackageNotFound));
  }
  if (!lock) co_return err(lock.error());
  emit_installer_progress(*app, kPhaseInstalling, kPreparingMessage);

  if (content_location) {
    std::string trimmed(text::trim_white_space(*content_location));
    content_location = trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
  }

  const fs::path installer = setup->installer_path();
  const fs::path log_path = log_path_for(installer);
  emit_installer_progress(*app, kPhaseInstalling, kInstallingMessage);

  // Any existing file can be started on Windows; here the package needs its owner's execute bit,
  // which one restored from a backup or placed by hand may lack.
  auto make_runnable = [installer] { return download::blocking::make_runnable(installer); };
  QS_CO_TRY_VOID(co_await download::run_file_job(pool, std::move(make_runnable)));
  auto run = co_await win::run_process(installer,
                                       installer_arguments(choices, content_location, log_path));
  if (!run.ok()) co_return err(InstallerError::from_error_code(run.error()));
  const win::ProcessOutput& output = run.value();

  // A log that cannot be read (missing, a link, a pipe the installer left) has no lines.
  auto read_log = [log_path] {
    auto bytes = read_whole_file(log_path);
    return bytes ? log_lines(bytes.value()) : std::vector<std::string>{};
  };
  auto read = co_await rt::spawn_blocking(pool, read_log);
  const std::vector<std::string> lines = read.ok() ? read.value() : std::vector<std::string>{};
  (void)app->emit(kInstallerLogEvent, nlohmann::ordered_json(lines));

  auto remove_files = [log_path, installer] {
    std::error_code ignored;
    fs::remove(log_path, ignored);
    fs::remove(installer, ignored);
  };
  (void)co_await rt::spawn_blocking(pool, remove_files);
  lock.value().release();

  const std::uint32_t status = output.exit_status;
  if (status == 0 || status == 1) {
    co_await write_questionnaire_file(app, persona);
    emit_installer_progress(*app, kPhaseComplete, kCompleteMessage);
    co_return Outcome<void>();
  }
  if (status == 2 || status == 5) {
    emit_installer_progress(*app, kPhaseCancelled, kCancelledMessage);
    co_return err(InstallerError::install(kCancelledByUser));
  }
  const std::string code = std::to_string(signed_exit_code(status));
  const std::string stderr_text = utf8::decode_lossy(output.stderr_bytes);
  setup->crash("exe installer failed (exit code " + code + "): " +
                   std::string(text::first_characters(stderr_text, kReportedStderrCharacters)),
               crash::Level::Error, {{"installer_log", join_lines(lines)}, {"exit_code", code}});
  emit_installer_progress(*app, kPhaseError, "Installation failed (exit code " + code + ")");
  co_return err(
      InstallerError::install("Installer failed with exit code " + code + ": " + stderr_text));
}

void register_installer_command(CommandTable& table, std::shared_ptr<const InstallerSetup> setup) {
  bind_command(
      table, "run_installer",
      std::tuple(arg::required_choices("choices"), arg::optional_text("contentLocation"),
                 arg::optional_text("persona")),
      [setup](const CommandContext& ctx, InstallChoices choices,
              std::optional<std::string> content_location, std::optional<std::string> persona) {
        return run_installer(ctx.app, choices, std::move(content_location), std::move(persona),
                             ctx.state.installer_run, setup);
      });
}

}  // namespace qs::installer
