#include "platform/shell/ipc.hpp"

#include <openssl/crypto.h>

#include <array>
#include <stdexcept>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/random.hpp"
#include "platform/text/unicode.hpp"

extern const char kIpcBridgeJs[];

namespace qs::shell {
namespace {

constexpr std::string_view kKeyPlaceholder = "__QS_IPC_KEY__";

bool keys_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string new_ipc_key() {
  std::array<unsigned char, 32> bytes{};
  if (!crypto::random_bytes(bytes)) throw std::runtime_error("the random generator failed");
  return crypto::to_hex(bytes);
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

namespace {

// The JSON reader's reason without its exception's tag ("[json.exception.parse_error.101] "). The
// reason quotes the token the reader last read (`last_token`) whole, in whichever form it words
// the fault ("…; last read: '<token>'" of a syntax error, "number overflow parsing '<token>'" of a
// number too large to hold), and that token may be a whole argument: one bad byte at the end of a
// 64 MiB text would make a 64 MiB answer for the page to evaluate. Each quote of a token longer
// than text::kEchoedCharacters shows its first characters (never cut inside a sequence) and is
// closed by the cut mark.
std::string reason_of(const nlohmann::detail::exception& e, std::string_view last_token) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (const std::size_t end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
  }
  const std::string_view shown = text::echoed_part(last_token);
  if (shown.size() == last_token.size()) return std::string(what);
  const std::string quote = "'" + std::string(last_token) + "'";
  const std::string cut_quote = "'" + std::string(shown) + text::echo_close(shown, last_token, "'");
  std::string reason;
  std::size_t from = 0;
  for (std::size_t at = what.find(quote); at != std::string_view::npos;
       at = what.find(quote, from)) {
    reason.append(what.substr(from, at - from)).append(cut_quote);
    from = at + quote.size();
  }
  reason.append(what.substr(from));
  return reason;
}

// Reads a message's own object with its plain values only: every member whose value is an array or
// an object stands as an empty array, whatever it holds, and nothing inside it is kept. The
// reader keeps no stack of its own beyond a count, so any depth can be read. Text that is not
// JSON ends the reading: the members before the fault are kept.
class ShallowReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The object as far as it was read (null when the text does not begin one).
  nlohmann::json read(std::string_view text) {
    nlohmann::json::sax_parse(text, this);
    return std::move(top_);
  }
  // Why the text is not JSON, when it is not.
  const std::optional<std::string>& fault() const { return fault_; }

  bool null() override { return plain(nullptr); }
  bool boolean(bool v) override { return plain(v); }
  bool number_integer(number_integer_t v) override { return plain(v); }
  bool number_unsigned(number_unsigned_t v) override { return plain(v); }
  bool number_float(number_float_t v, const string_t&) override { return plain(v); }
  bool string(string_t& v) override { return plain(std::move(v)); }
  bool binary(binary_t&) override { return plain(nullptr); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& e) override {
    fault_ = reason_of(e, last_token);
    return false;
  }

 private:
  bool plain(nlohmann::json v) {
    if (depth_ == 0) {
      top_ = std::move(v);
    } else if (depth_ == 1 && top_.is_object()) {
      top_[key_] = std::move(v);
    }
    return true;
  }
  bool open(nlohmann::json empty) {
    if (depth_ == 0) {
      top_ = std::move(empty);
    } else if (depth_ == 1 && top_.is_object()) {
      top_[key_] = nlohmann::json::array();
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  nlohmann::json top_;
  std::size_t depth_ = 0;
  std::string key_;
  std::optional<std::string> fault_;
};

// The call of a message object when its key, id, command and document name pass; `need_command`
// is false for a message that is refused anyway.
std::optional<IpcMessage> read_call(nlohmann::json& j, std::string_view key, bool need_command) {
  if (!j.is_object()) return std::nullopt;
  const auto k = j.find("key");
  if (k == j.end() || !k->is_string() || !keys_equal(k->get_ref<const std::string&>(), key))
    return std::nullopt;
  const auto id = j.find("id");
  const auto command = j.find("command");
  if (id == j.end() || !id->is_number_unsigned()) return std::nullopt;
  if (need_command && (command == j.end() || !command->is_string())) return std::nullopt;
  IpcMessage m;
  m.id = id->get<std::uint64_t>();
  const auto document = j.find("doc");
  if (document != j.end() && !document->is_string()) return std::nullopt;
  if (document != j.end()) m.document = document->get<std::string>();
  if (!need_command) return m;
  m.command = command->get<std::string>();
  const auto args = j.find("args");
  m.args = (args == j.end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
  return m;
}

}  // namespace

std::optional<IpcMessage> read_ipc_message(std::string_view text, std::string_view key) {
  // The depth limit covers the message's own object as well as the arguments inside it.
  const bool too_deep = json_nesting_exceeds(text, kMaxJsonDepth + 1);
  if (!too_deep) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!j.is_discarded()) return read_call(j, key, /*need_command=*/true);
  }
  // Refused: what can be read of its own object tells whom to answer.
  ShallowReader reader;
  nlohmann::json shallow = reader.read(text);
  auto m = read_call(shallow, key, /*need_command=*/false);
  if (m) {
    m->refusal = reader.fault() ? std::string(kInvalidMessagePrefix) + *reader.fault()
                                : std::string(kTooDeepText);
  }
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
