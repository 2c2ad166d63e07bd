#include "platform/shell/ipc.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

extern const char kIpcBridgeJs[];

namespace qs::shell {
namespace {

constexpr std::string_view kKeyPlaceholder = "__QS_IPC_KEY__";

bool keys_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string new_ipc_key() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the random generator failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 0x0f];
  }
  return key;
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

bool is_local_page(std::string_view uri) {
  return uri.starts_with(kLocalOrigin) && uri.size() > kLocalOrigin.size() &&
         uri[kLocalOrigin.size()] == '/';
}

std::optional<IpcMessage> read_ipc_message(std::string_view text, std::string_view key) {
  // The depth limit covers the message's own object as well as the arguments inside it.
  if (json_nesting_exceeds(text, kMaxJsonDepth + 1)) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto k = j.find("key");
  if (k == j.end() || !k->is_string() || !keys_equal(k->get_ref<const std::string&>(), key))
    return std::nullopt;
  const auto id = j.find("id");
  const auto command = j.find("command");
  if (id == j.end() || !id->is_number_unsigned() || command == j.end() || !command->is_string())
    return std::nullopt;
  IpcMessage m;
  m.id = id->get<std::uint64_t>();
  m.command = command->get<std::string>();
  const auto document = j.find("doc");
  if (document != j.end() && !document->is_string()) return std::nullopt;
  if (document != j.end()) m.document = document->get<std::string>();
  const auto args = j.find("args");
  m.args = (args == j.end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
  return m;
}

std::string to_script_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The two arguments that show the bridge an evaluation of ours, for the document it runs in.
std::string sender(std::string_view key, std::string_view document) {
  return to_script_json(std::string(key)) + ", " + to_script_json(std::string(document)) + ", ";
}

}  // namespace

std::string resolve_script(std::string_view key, std::string_view document, std::uint64_t id,
                           bool ok, const nlohmann::ordered_json& value) {
  return "window.__QS_IPC__.__resolve(" + sender(key, document) + std::to_string(id) + ", " +
         (ok ? "true" : "false") + ", " + to_script_json(value) + ")";
}

std::string event_script(std::string_view key, std::string_view document, std::uint64_t handler,
                         std::string_view event, std::uint64_t event_id,
                         std::string_view payload_json) {
  return "window.__QS_IPC__.__callback(" + sender(key, document) + std::to_string(handler) +
         ", {\"event\": " + to_script_json(std::string(event)) +
         ", \"id\": " + std::to_string(event_id) + ", \"payload\": " + std::string(payload_json) +
         "})";
}

std::string bridge_script(std::string_view key) {
  std::string script = kIpcBridgeJs;
  const std::size_t at = script.find(kKeyPlaceholder);
  if (at != std::string::npos) script.replace(at, kKeyPlaceholder.size(), key);
  return script;
}

}  // namespace qs::shell
