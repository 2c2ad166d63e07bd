// The native side of the page's transport (IPC.md), apart from the web view: reading one message,
// the per-process key and the scripts that answer calls and deliver events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qs::shell {

// The page's local origin: the shell's own scheme at host "localhost".
inline constexpr std::string_view kScheme = "qs";
inline constexpr std::string_view kLocalOrigin = "qs://localhost";

// Deeper incoming JSON is refused unread, so a hostile message cannot exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The rejection of a call whose message cannot be read begins so; the JSON reader's reason follows.
inline constexpr std::string_view kInvalidMessagePrefix = "invalid message: ";

// The rejection of a call whose message nests deeper than kMaxJsonDepth below its own object.
inline constexpr std::string_view kTooDeepText = "invalid message: nested deeper than 128 levels";
static_assert(kMaxJsonDepth == 128, "kTooDeepText names the limit");
static_assert(kTooDeepText.starts_with(kInvalidMessagePrefix));

struct IpcMessage {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;
  std::string document;  // the bridge's name for the document that posted it
  // Set when the call is refused unread and is to be rejected with this text; the command and
  // the arguments are then empty.
  std::optional<std::string> refusal;
};

// 32 random bytes from the system's cryptographic generator, in hexadecimal.
std::string new_ipc_key();

// Whether `text` nests arrays and objects deeper than `limit` (strings are skipped).
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// Whether a document address belongs to the local page: "qs://localhost/…".
bool is_local_page(std::string_view uri);

// One call as the page posted it, or nothing when it must be dropped: without a numeric id or a
// text command, with a key other than `key` or a document name that is not text. Missing arguments
// read as an empty object, a missing document name as "". A message that is not JSON (an unpaired
// surrogate escape, bytes that are not UTF-8, text cut short) or that nests deeper than
// kMaxJsonDepth is not built: only the plain values of its own object are read (without recursion,
// and up to the fault), and when its key, id and document name pass it comes back as a refusal, so
// that the page's call still settles: kInvalidMessagePrefix and the reader's reason (with the text
// it last read quoted to its first 40 characters, in every form of the reason), or kTooDeepText.
std::optional<IpcMessage> read_ipc_message(std::string_view text, std::string_view key);

// `window.__QS_IPC__.__resolve(key, document, id, ok, value)`. The bridge settles the call only
// when the key is its own and the document is the one it runs in.
std::string resolve_script(std::string_view key, std::string_view document, std::uint64_t id,
                           bool ok, const nlohmann::ordered_json& value);

// `window.__QS_IPC__.__callback(key, document, handler, {event, id, payload})`; `payload_json` is
// serialised JSON. Checked by the bridge as an answer is.
std::string event_script(std::string_view key, std::string_view document, std::uint64_t handler,
                         std::string_view event, std::uint64_t event_id,
                         std::string_view payload_json);

// The bridge script with the key in place of its placeholder.
std::string bridge_script(std::string_view key);

// Serialises for a script: invalid UTF-8 is replaced rather than failing the answer.
std::string to_script_json(const nlohmann::ordered_json& value);

}  // namespace qs::shell
