/*
 * Tests the shell's IPC layer: read_ipc_message checks raw message text against the process key
 * and has three outcomes. It returns a call, returns a refusal that keeps only whom to answer, or
 * drops the message as nullopt. The other tests cover what the reader and the page rely on. These
 * are the nesting counter, key generation, the bridge script's member order, the local-page check,
 * and the answer and event scripts. The helpers at the top only build message text, so every
 * expectation is on the text in and the fields out.
 */
#include "platform/shell/ipc.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qs::shell {
namespace {

// Sixty-four lowercase hex characters, the shape new_ipc_key is tested to produce, so the
// cut-short and extended keys below differ from it by exactly one character.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The object is left open after a trailing ", ", so rest must supply at least one member and no
// trailing comma. For example, message(R"("doc": "d1")") gives {"id": 7, "command":
// "get_platform_info", "doc": "d1"}.
std::string message(const std::string& rest) {
  return R"({"id": 7, "command": "get_platform_info", )" + rest + "}";
}

// Empty arrays nested depth deep, for example nested(3) is "[[[]]]", used to sit exactly at or one
// past kMaxJsonDepth.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  // Reserved up front because the long-argument case repeats a three-byte piece 1 << 19 times.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Shows the defaults when members are absent: args becomes an empty object, and the document an
// empty string, read from the "doc" member.
TEST(ReadIpcMessage, TakesACallWithTheProcessKey) {
  const auto m =
      read_ipc_message(message(R"("args": {"path": "/tmp"}, "key": ")" + kKey + "\""), kKey);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->id, 7u);
  EXPECT_EQ(m->command, "get_platform_info");
  EXPECT_EQ(m->args, nlohmann::json({{"path", "/tmp"}}));

  const auto no_args = read_ipc_message(message(R"("key": ")" + kKey + "\""), kKey);
  ASSERT_TRUE(no_args.has_value());
  EXPECT_EQ(no_args->args, nlohmann::json::object());
  EXPECT_EQ(no_args->document, "");

  const auto with_document =
      read_ipc_message(message(R"("doc": "d1", "key": ")" + kKey + "\""), kKey);
  ASSERT_TRUE(with_document.has_value());
  EXPECT_EQ(with_document->document, "d1");
}

// Every case has either no exact match for the process key or a malformed head member, and none is
// too deep or cut mid-argument, so each must be dropped rather than refused.
TEST(ReadIpcMessage, DropsMessagesItCannotTrust) {
  const std::string key = R"("key": ")" + kKey + "\"";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"no key", message(R"("args": {})")},
      {"wrong key", message(R"("key": "00000000")")},
      {"key cut short", message(R"("key": ")" + kKey.substr(0, 63) + "\"")},
      {"key with more", message(R"("key": ")" + kKey + "0\"")},
      {"key not text", message(R"("key": 5)")},
      {"not JSON", "{id: 7"},
      {"not an object", "[7, \"get_platform_info\"]"},
      {"negative id", R"({"id": -1, "command": "x", )" + key + "}"},
      {"fractional id", R"({"id": 1.5, "command": "x", )" + key + "}"},
      {"id as text", R"({"id": "1", "command": "x", )" + key + "}"},
      {"command not text", R"({"id": 1, "command": 3, )" + key + "}"},
      {"no command", R"({"id": 1, )" + key + "}"},
      {"document not text", message(R"("doc": 4, )" + key)},
  };
  // The case name labels which entry failed.
  for (const Case& c : cases) EXPECT_FALSE(read_ipc_message(c.text, kKey).has_value()) << c.name;
}

// Arguments nested exactly kMaxJsonDepth deep must pass without a refusal, and brackets inside a
// string must not count toward the depth.
TEST(ReadIpcMessage, CapsTheNestingOfArguments) {
  auto with_args = [](const std::string& args) {
    return R"({"id": 1, "command": "x", "key": ")" + kKey + R"(", "args": )" + args + "}";
  };
  const auto deepest = read_ipc_message(with_args(nested(kMaxJsonDepth)), kKey);
  ASSERT_TRUE(deepest.has_value());
  EXPECT_FALSE(deepest->refusal);
  EXPECT_EQ(deepest->command, "x");
  // Brackets inside strings are text, not nesting.
  const std::string deep_text =
      "\"" + std::string(10'000, '[') + "\\\"" + std::string(10'000, '{') + "\"";
  const auto m = read_ipc_message(with_args("{\"s\": " + deep_text + "}"), kKey);
  ASSERT_TRUE(m.has_value());
  // 20,001 is 10,000 '[' plus the one quote left by the escaped \" plus 10,000 '{'.
  EXPECT_EQ(m->args["s"].get<std::string>().size(), 20'001u);
}

// A message with the right key and a readable id is refused with kTooDeepText when any member is
// too deep, whether that is args, an unrelated member or the command. The refusal keeps id and
// document but empties command and leaves args null.
TEST(ReadIpcMessage, RefusesACallNestedTooDeeplyWhenItsIdCanBeRead) {
  const std::string key = R"("key": ")" + kKey + "\"";
  const std::string deep = nested(kMaxJsonDepth + 1);
  // Far deeper than any stack would take if it were parsed recursively.
  const std::string deepest = nested(1'000'000);
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t id;
    std::string document;
  };
  // The second case puts id and key after a million-deep argument, so the reader must still find
  // them past that depth.
  const Case refused[] = {
      {"deep arguments",
       R"({"id": 4, "command": "x", "doc": "d1", )" + key + R"(, "args": )" + deep + "}", 4, "d1"},
      {"id and key after the arguments",
       R"({"command": "x", "args": {"a": )" + deepest + R"(}, "doc": "d2", "id": 5, )" + key + "}",
       5, "d2"},
      {"deep member other than the arguments",
       R"({"id": 6, "command": "x", "extra": )" + deep + ", " + key + "}", 6, ""},
      {"deep command", R"({"id": 7, "command": )" + deep + ", " + key + "}", 7, ""},
  };
  for (const Case& c : refused) {
    const auto m = read_ipc_message(c.text, kKey);
    ASSERT_TRUE(m.has_value()) << c.name;
    // Compares the whole refusal to kTooDeepText, not just a prefix.
    EXPECT_EQ(m->refusal, std::optional<std::string>(std::string(kTooDeepText))) << c.name;
    EXPECT_EQ(m->id, c.id) << c.name;
    EXPECT_EQ(m->document, c.document) << c.name;
    EXPECT_EQ(m->command, "") << c.name;
    EXPECT_TRUE(m->args.is_null()) << c.name;
  }
  // Without its key, an id or a readable document name, or unparsable, it stays unanswered.
  const Case dropped[] = {
      {"no key", R"({"id": 4, "command": "x", "args": )" + deep + "}", 0, ""},
      {"wrong key", R"({"id": 4, "key": "00", "args": )" + deep + "}", 0, ""},
      {"no id", R"({"command": "x", )" + key + R"(, "args": )" + deep + "}", 0, ""},
      {"id nested", R"({"id": )" + deep + ", " + key + "}", 0, ""},
      {"negative id", R"({"id": -4, )" + key + R"(, "args": )" + deep + "}", 0, ""},
      {"document not text", R"({"id": 4, "doc": [], )" + key + R"(, "args": )" + deep + "}", 0, ""},
      {"not an object", "[" + deep + "]", 0, ""},
  };
  for (const Case& c : dropped) EXPECT_FALSE(read_ipc_message(c.text, kKey).has_value()) << c.name;
}

// Faults other than depth are refused only when key, doc and id precede the fault. Each reason is
// matched as a substring of a refusal that starts with kInvalidMessagePrefix and stays under 400
// characters.
TEST(ReadIpcMessage, RefusesACallItCannotReadWhenItsKeyIdAndDocumentComeFirst) {
  // As the bridge writes a message: its key, document name and id before the rest.
  const std::string head = R"({"key": ")" + kKey + R"(", "doc": "d1", "id": 3, )";
  const std::string deep = nested(kMaxJsonDepth + 1);
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // a part of the reader's reason
  };
  // For the quoting cases, 40 counts characters, not bytes. The opening quote, 38 'b' and the bad
  // byte make exactly 40 and are quoted whole. With 39 'b' the 40th character ends the quote,
  // followed by a three-byte marker and " (cut)". In the repeated case, the quote plus nineteen
  // "a\xc3\xa9" pieces is 39 characters, and one more 'a' makes 40, so a two-byte character is
  // never split.
  const Case refused[] = {
      {"lone lead surrogate", head + R"("command": "x", "args": {"p": "\ud800"}})",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"lead surrogate then no trail", head + R"("command": "x", "args": {"p": "\ud800\u0041"}})",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"lone trail surrogate", head + R"("command": "x", "args": {"p": "a\udc00"}})",
       "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
      {"byte that is not UTF-8", head + "\"command\": \"x\", \"args\": {\"p\": \"\xff\"}}",
       "ill-formed UTF-8 byte"},
      {"UTF-8 cut short", head + "\"command\": \"x\", \"args\": {\"p\": \"\xc3\"}}",
       "ill-formed UTF-8 byte"},
      {"encoded surrogate", head + "\"command\": \"x\", \"args\": {\"p\": \"\xed\xa0\x80\"}}",
       "ill-formed UTF-8 byte"},
      {"bad command name", head + R"("command": "get_\udfff", "args": {}})", "surrogate"},
      {"cut short", head + R"("command": "x", "args": {"p": "ab)", "missing closing quote"},
      {"text after the object", head + R"("command": "x"} x)", "syntax error"},
      {"cut short and nested too deeply", head + R"("args": )" + deep.substr(0, deep.size() - 1),
       "syntax error"},
      // What the reader last read is quoted to its first 40 characters, whole ones.
      {"short argument, bad byte at its end",
       head + "\"command\": \"x\", \"args\": {\"p\": \"" + std::string(38, 'b') + "\xff\"}}",
       "; last read: '\"" + std::string(38, 'b') + "\xff'"},
      {"argument one character too long, bad byte at its end",
       head + "\"command\": \"x\", \"args\": {\"p\": \"" + std::string(39, 'b') + "\xff\"}}",
       "; last read: '\"" + std::string(39, 'b') + "\xe2\x80\xa6' (cut)"},
      {"long argument, bad byte at its end",
       head + "\"command\": \"x\", \"args\": {\"p\": \"" + repeated("a\xc3\xa9", 1 << 19) +
           "\xff\"}}",
       "; last read: '\"" + repeated("a\xc3\xa9", 19) + "a\xe2\x80\xa6' (cut)"},
      {"long number, its exponent missing",
       head + "\"command\": \"x\", \"args\": {\"p\": " + std::string(1 << 20, '1') + "e}}",
       "; last read: '" + std::string(40, '1') + "\xe2\x80\xa6' (cut)"},
      {"long number, nothing after it",
       head + "\"command\": \"x\", \"args\": {\"p\": " + std::string(1 << 20, '1'),
       "number overflow parsing '" + std::string(40, '1') + "\xe2\x80\xa6' (cut)"},
      {"short number too large to hold", head + "\"command\": \"x\", \"args\": {\"p\": 1e999}}",
       "number overflow parsing '1e999'"},
  };
  // Every refusal keeps id 3 and document "d1" from the head and never carries the command, even
  // when the command name itself is the fault.
  for (const Case& c : refused) {
    const auto m = read_ipc_message(c.text, kKey);
    ASSERT_TRUE(m.has_value()) << c.name;
    ASSERT_TRUE(m->refusal) << c.name;
    EXPECT_TRUE(m->refusal->starts_with(kInvalidMessagePrefix)) << c.name << ": " << *m->refusal;
    EXPECT_NE(m->refusal->find(c.reason), std::string::npos) << c.name << ": " << *m->refusal;
    EXPECT_LT(m->refusal->size(), 400u) << c.name;
    // Library exception names must not leak into the text returned to the page.
    EXPECT_EQ(m->refusal->find("json.exception"), std::string::npos) << *m->refusal;
    EXPECT_EQ(m->id, 3u) << c.name;
    EXPECT_EQ(m->document, "d1") << c.name;
    EXPECT_EQ(m->command, "") << c.name;
  }

  // Whom to answer must be read before the fault, from a message with the process key.
  const std::string bad_args = R"("args": {"p": "\ud800"})";
  // In each case the key, the id, or both are unread, wrong or broken when the reader stops, so
  // there is no one to answer and the message is dropped.
  const Case dropped[] = {
      {"key after the fault", R"({"id": 3, )" + bad_args + R"(, "key": ")" + kKey + "\"}", ""},
      {"id after the fault", R"({"key": ")" + kKey + R"(", )" + bad_args + R"(, "id": 3})", ""},
      {"wrong key", R"({"key": "00", "id": 3, )" + bad_args + "}", ""},
      {"key not UTF-8", "{\"key\": \"" + kKey + "\xff\", \"id\": 3}", ""},
      {"id cut short", R"({"key": ")" + kKey + R"(", "id": )", ""},
      {"not JSON from the start", "\xff" + head, ""},
  };
  for (const Case& c : dropped) EXPECT_FALSE(read_ipc_message(c.text, kKey).has_value()) << c.name;
}

// Arrays and objects each add one level and strings add none. "[[],[],[[]]]" peaks at 3, which
// does not exceed 3. "[[[[]]]]" reaches 4. The string holding \\\" does not end at the escaped
// quote. Three objects around an array make 4.
TEST(JsonNestingExceeds, CountsOnlyOpenContainers) {
  EXPECT_FALSE(json_nesting_exceeds("[[],[],[[]]]", 3));
  EXPECT_TRUE(json_nesting_exceeds("[[[[]]]]", 3));
  EXPECT_FALSE(json_nesting_exceeds(R"(["[[[[", "\\\"[[[["])", 1));
  EXPECT_TRUE(json_nesting_exceeds(R"({"a": {"b": {"c": []}}})", 3));
}

// Each of 50 keys is 64 lowercase hex characters, and the set of 50 distinct entries shows that no
// two calls repeated a key.
TEST(IpcKey, IsFreshRandomHexEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    const std::string k = new_ipc_key();
    EXPECT_EQ(k.size(), 64u);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(k);
  }
  EXPECT_EQ(keys.size(), 50u);
}

// The placeholder must be fully replaced, and the key must appear exactly once, because find
// equals rfind only for a single occurrence. That one occurrence is the KEY constant.
TEST(BridgeScript, CarriesTheKeyOnlyInsideItsClosure) {
  const std::string script = bridge_script(kKey);
  EXPECT_EQ(script.find("__QS_IPC_KEY__"), std::string::npos);
  EXPECT_EQ(script.find(kKey), script.rfind(kKey));  // once
  EXPECT_NE(script.find("const KEY = '" + kKey + "'"), std::string::npos);
  EXPECT_NE(script.find("__QS_IPC__"), std::string::npos);
  // Whom to answer stands before the arguments, so that a call with unreadable arguments can still
  // be answered.
  const std::size_t args = script.find("message.args = ");
  ASSERT_NE(args, std::string::npos);
  // The bridge must assign key, doc and id before args, so a failure while reading args still
  // leaves the head readable.
  for (const char* member : {"message.key = ", "message.doc = ", "message.id = "})
    EXPECT_LT(script.find(member), args) << member;
}

// The scheme and host must be followed by "/". Without the slash, a host with the same prefix,
// another scheme or host, and the empty string all fail.
TEST(LocalPage, IsTheShellsSchemeAtLocalhost) {
  EXPECT_TRUE(is_local_page("qs://localhost/"));
  EXPECT_TRUE(is_local_page("qs://localhost/index.html?x=1"));
  for (const char* other : {"qs://localhost", "qs://localhost.evil/", "qs://localhostx/",
                            "https://localhost/", "qs://other/", "about:blank", ""}) {
    EXPECT_FALSE(is_local_page(other)) << other;
  }
}

// resolve_script writes key, document, id, the ok flag and a JSON result, with nullptr becoming
// null. event_script wraps the event name, id and raw payload into one object for __callback.
TEST(Scripts, AnswerAndEventScriptsCarryTheKeyTheDocumentAndValidJson) {
  EXPECT_EQ(resolve_script("k", "d", 7, false, "Command x not found"),
            R"(window.__QS_IPC__.__resolve("k", "d", 7, false, "Command x not found"))");
  EXPECT_EQ(resolve_script("k", "d", 1, true, nullptr),
            R"(window.__QS_IPC__.__resolve("k", "d", 1, true, null))");
  // Invalid UTF-8 from a file name must not lose the answer.
  const std::string bad = resolve_script("k", "d", 2, true,
                                         std::string("a\xff"
                                                     "b"));
  // The bad byte becomes a three-byte replacement sequence between 'a' and 'b', so the answer is
  // still produced.
  EXPECT_EQ(bad,
            "window.__QS_IPC__.__resolve(\"k\", \"d\", 2, true, \"a\xef\xbf\xbd"
            "b\")");
  EXPECT_EQ(
      event_script("k", "d", 3, "download-progress", 9, R"({"percent":50.0})"),
      R"(window.__QS_IPC__.__callback("k", "d", 3, {"event": "download-progress", "id": 9, "payload": {"percent":50.0}}))");
  // A document name is the page's text: it cannot break out of its string.
  EXPECT_EQ(resolve_script("k", R"(");alert(1);(")", 1, true, nullptr),
            R"(window.__QS_IPC__.__resolve("k", "\");alert(1);(\"", 1, true, null))");
}

}  // namespace
}  // namespace qs::shell
