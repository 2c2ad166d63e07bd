// "run_installer": the silent run of the full installer with the user's choices, its events, the
// relay of its log, the removal of its files and the report of a failed run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app_handle.hpp"
#include "src/args.hpp"
#include "src/command_table.hpp"
#include "src/commands/crash_report.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/commands/download/package_lock.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs::installer {

inline constexpr const char* kInstallerProgressEvent = "installer-progress";
inline constexpr const char* kInstallerLogEvent = "installer-log";

inline constexpr const char* kPhaseInstalling = "installing";
inline constexpr const char* kPhaseComplete = "complete";
inline constexpr const char* kPhaseCancelled = "cancelled";
inline constexpr const char* kPhaseError = "error";

inline constexpr const char* kPreparingMessage = "Preparing installation...";
inline constexpr const char* kInstallingMessage = "Installing Quarro Studio...";
inline constexpr const char* kCompleteMessage = "Installation complete!";
inline constexpr const char* kCancelledMessage = "Installation was cancelled.";

inline constexpr const char* kPackageNotFoundReport = "installer failed: package not found";
inline constexpr const char* kPackageNotFound =
    "Installer package not found. Download may have failed.";
inline constexpr const char* kCancelledByUser = "Installation cancelled by user";
// The answer to a call made while another run of the installer is still going on.
inline constexpr const char* kAlreadyRunning = "The installer is already running";

// Characters of the installer's standard error that go into the crash report.
inline constexpr std::size_t kReportedStderrCharacters = 256;

struct InstallerSetup {
  std::function<std::filesystem::path()> installer_path;
  // How often a package locked by another installer process is tried again.
  std::chrono::milliseconds lock_poll = download::kPackageLockPoll;
  CrashReporter crash = &report_to_crash_client;
  // What the package's folder lies in: in a shared base the run uses it only when it is private.
  std::function<download::FolderBase()> folder_base = &download::download_folder_base;
};

// The setup of the program: the download folder's installer and the crash-report client.
InstallerSetup default_installer_setup();

// The installer's log beside it: its extension replaced by "install.log".
std::filesystem::path log_path_for(const std::filesystem::path& installer);

// The silent command line, one entry per argument, without the program.
std::vector<std::string> installer_arguments(const InstallChoices& choices,
                                             const std::optional<std::string>& content_location,
                                             const std::filesystem::path& log_path);

// The log's non-empty lines, trimmed, in file order; nothing when it is not valid UTF-8.
std::vector<std::string> log_lines(std::string_view bytes);

// An exit status in signed decimal: 2147483648 and more read as negative.
std::int32_t signed_exit_code(std::uint32_t status);

// Runs while it holds `gate`; a call made while another holds it is answered kAlreadyRunning.
rt::Task<Outcome<void>> run_installer(AppHandlePtr app, InstallChoices choices,
                                      std::optional<std::string> content_location,
                                      std::optional<std::string> persona,
                                      std::shared_ptr<RunGate> gate,
                                      std::shared_ptr<const InstallerSetup> setup);

// Gives "run_installer" its body.
void register_installer_command(
    CommandTable& table, std::shared_ptr<const InstallerSetup> setup =
                             std::make_shared<const InstallerSetup>(default_installer_setup()));

}  // namespace qs::installer
