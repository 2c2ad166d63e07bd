/*
 * Builds the questionnaire record and writes it under the roaming application data folder.
 * write_questionnaire_file runs two jobs on the runtime's blocking pool in turn: first it makes
 * the folder, then it writes the file, so the write finds its folder. Between the two jobs, the
 * coroutine makes the record's text from the app's version, the persona and the current Unix
 * seconds.
 */
#include "src/commands/installer/questionnaire.hpp"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/win/known_folders.hpp"
#include "src/files.hpp"

namespace qs::installer {

namespace fs = std::filesystem;

fs::path questionnaire_folder() {
  auto base = win::known_folder_path(win::KnownFolder::RoamingAppData);
  // When the known folder cannot be obtained, the base is empty and the result is the relative
  // path Quarro/Quarro Studio.
  return (base.ok() ? base.value() : fs::path()) / "Quarro" / "Quarro Studio";
}

std::string questionnaire_text(const std::string& installer_version, const std::string& persona,
                               std::uint64_t timestamp) {
  nlohmann::ordered_json record;
  record["installer_version"] = installer_version;
  record["persona"] = persona;
  record["timestamp"] = timestamp;
  return record.dump();
}

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count comes from a clock set before the epoch; it is clamped to 0, because casting
  // it would wrap it to a huge unsigned value.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

rt::Task<void> write_questionnaire_file(AppHandlePtr app, std::optional<std::string> persona) {
  // With no persona, neither the folder nor the file is touched.
  if (!persona) co_return;
  const fs::path folder = questionnaire_folder();
  auto& pool = app->runtime().blocking_pool();
  // Each step's outcome is ignored: the file is best effort.
  auto make_folder = [folder] {
    std::error_code ec;
    fs::create_directories(folder, ec);
  };
  (void)co_await rt::spawn_blocking(pool, make_folder);
  const std::string text = questionnaire_text(app->version(), *persona, unix_seconds_now());
  // Never through a link or into a pipe: such a file stays as it is and the answer goes unwritten.
  auto write_file = [path = folder / kQuestionnaireFileName, text] {
    (void)write_whole_file(path, text);
  };
  (void)co_await rt::spawn_blocking(pool, write_file);
}

void register_questionnaire_command(CommandTable& table) {
  bind_command(table, "write_questionnaire", std::tuple(arg::optional_text("persona")),
               [](const CommandContext& ctx, std::optional<std::string> persona) {
                 return write_questionnaire_file(ctx.app, std::move(persona));
               });
}

}  // namespace qs::installer
