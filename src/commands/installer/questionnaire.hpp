// The questionnaire file: the user's role with the installer's version and the time of writing,
// in "questionnaire.json" under the roaming application data's Quarro\Quarro Studio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "src/app_handle.hpp"
#include "src/command_table.hpp"

namespace qs::installer {

inline constexpr const char* kQuestionnaireFileName = "questionnaire.json";

// <roaming application data, or "" when it cannot be obtained>/Quarro/Quarro Studio.
std::filesystem::path questionnaire_folder();

// The file's compact text: installer_version, persona, timestamp, in that order.
std::string questionnaire_text(const std::string& installer_version, const std::string& persona,
                               std::uint64_t timestamp);

// Seconds since 1970-01-01 00:00 UTC now, the fraction dropped; 0 for a clock set before then.
std::uint64_t unix_seconds_now();

// Writes the file when `persona` is given, replacing a former one whole. Best effort: it never
// fails and reports nothing.
rt::Task<void> write_questionnaire_file(AppHandlePtr app, std::optional<std::string> persona);

// Gives "write_questionnaire" its body.
void register_questionnaire_command(CommandTable& table);

}  // namespace qs::installer
