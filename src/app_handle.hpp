// What command bodies reach of the application shell: event emission, the configuration's
// version, the folder picker and the async runtime.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"

namespace qs {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to the page's listeners, from any thread, in order.
  // Answers false when the shell refused it; callers ignore that.
  virtual bool emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The installer's own version from the application configuration, or "" when it has none.
  virtual std::string version() const = 0;

  // Shows the folder picker and blocks the calling (worker) thread until the user confirms a
  // folder or cancels; the picker itself runs on the shell's own loop.
  virtual std::optional<std::string> pick_folder(const std::string& start_folder,
                                                 const std::string& title) = 0;

  virtual rt::Runtime& runtime() = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace qs
