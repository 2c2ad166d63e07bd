// The extension's installation through Adobe's Unified Plugin Installer Agent (UPIA):
// "check_upia_available" and "install_ccx" with the wait for the extension download, the agent's
// install run and the listings that confirm the registration.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app_handle.hpp"
#include "src/command_table.hpp"
#include "src/error.hpp"
#include "src/state.hpp"

namespace qs::ccx {

inline constexpr const char* kInstallProgressEvent = "ccx-install-progress";
inline constexpr const char* kInstallCompleteEvent = "ccx-install-complete";

inline constexpr const char* kExtensionDisplayName = "Quarro Framesong";
inline constexpr std::string_view kFailureMarker = "status = -";

inline constexpr const char* kLocatingMessage = "Locating Adobe UPIA...";
inline constexpr const char* kInstallingMessage = "Installing to Premiere Pro...";
inline constexpr const char* kWaitingMessage = "Waiting for Adobe plugin registration...";
inline constexpr const char* kVerifiedMessage = "Verified Adobe plugin registration.";

inline constexpr const char* kDownloadFailedPrefix = "Premiere Pro extension download failed: ";
inline constexpr const char* kDownloadNotStarted =
    "Premiere Pro extension download was not started";
inline constexpr const char* kDownloadNotInTime =
    "Premiere Pro extension download did not finish in time";
inline constexpr const char* kPackageMissing = "CCX file not found after download completed";
inline constexpr const char* kUpiaNotFound =
    "Adobe UPIA not found — ensure Adobe Creative Cloud is installed";
inline constexpr const char* kRunFailedPrefix = "failed to run UPIA: ";
// What follows kRunFailedPrefix when a run of the agent outlasts its time limit.
inline constexpr const char* kRunTimedOut = "the agent did not finish in time and was stopped";
inline constexpr const char* kInstallFailedPrefix = "UPIA installation failed: ";
inline constexpr const char* kListFailedPrefix = "UPIA list failed: ";
inline constexpr const char* kNotRegistered =
    "UPIA finished but Adobe plugin registration did not show the extension.";
inline constexpr const char* kInstalledConsoleLine = "CCX installed via UPIA";

// The rests of the agent's candidate paths after the program-files folder.
inline constexpr const char* kRemoteComponentsRest =
    "\\Common Files\\Adobe\\Adobe Desktop "
    "Common\\RemoteComponents\\UPI\\UnifiedPluginInstallerAgent\\"
    "UnifiedPluginInstallerAgent.exe";
inline constexpr const char* kUpiRest =
    "\\Common Files\\Adobe\\Adobe Desktop Common\\UPI\\UnifiedPluginInstallerAgent\\"
    "UnifiedPluginInstallerAgent.exe";

struct UpiaSetup {
  // Longest wait for the extension download, from the first `Pending` seen.
  std::chrono::milliseconds download_wait = std::chrono::seconds(300);
  int list_attempts = 5;
  std::chrono::milliseconds list_pause = std::chrono::seconds(1);
  // Longest time one run of the agent may take before it is stopped.
  std::chrono::milliseconds run_limit = std::chrono::seconds(120);
  std::function<std::filesystem::path()> package_path;
};

// The setup of the program: the fixed values, the build's wait for the extension download (300 s
// unless the build sets QS_CCX_DOWNLOAD_WAIT_SECONDS) and the download folder's package.
UpiaSetup default_upia_setup();

// What one run of the agent yields.
struct UpiaOutput {
  std::string stdout_text;
  std::string stderr_text;
  // The exit status read as a signed number; every run that yields an output has one.
  std::int32_t code = 0;
  bool success = false;
};

// The four candidate paths of the agent, in the order they are tried, as Windows paths.
std::vector<std::string> upia_candidates();

// The host path of the first candidate that exists, or the Install error kUpiaNotFound.
Outcome<std::filesystem::path> find_upia();

// Returns when the status is `Ready`; fails with its Install text otherwise.
rt::Task<Outcome<void>> wait_for_ccx_download(CcxDownloadState state,
                                              std::chrono::milliseconds longest_wait);

rt::Task<Outcome<UpiaOutput>> run_upia(std::filesystem::path agent, std::vector<std::string> args,
                                       std::chrono::milliseconds run_limit);

// The run's console lines with the operation word ("install", "list").
void log_upia_output(std::string_view operation, const UpiaOutput& output);

rt::Task<Outcome<bool>> wait_for_upia_registration(std::filesystem::path agent, std::string name,
                                                   int attempts, std::chrono::milliseconds pause,
                                                   std::chrono::milliseconds run_limit);

rt::Task<Outcome<void>> install_ccx(AppHandlePtr app, CcxDownloadState state,
                                    std::shared_ptr<const UpiaSetup> setup);

// Gives "check_upia_available" and "install_ccx" their bodies.
void register_upia_commands(CommandTable& table,
                            std::shared_ptr<const UpiaSetup> setup =
                                std::make_shared<const UpiaSetup>(default_upia_setup()));

}  // namespace qs::ccx
