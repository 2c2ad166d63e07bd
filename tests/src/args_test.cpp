/*
 * Tests the reader that decodes one named key from a command's payload, and the decoder of the six
 * install choices, checking either the decoded value or the exact refusal text. A refusal through
 * the reader starts with a prefix naming the key and the command. That prefix is followed by a
 * reason such as "missing required key" or "invalid type: <kind> `<value>`, expected …". Table
 * cases run as parameterized suites named after each row. Separate tests cover a bytes payload,
 * optional and required text, deep nesting, huge strings and the forty-character cut of quoted
 * values.
 */
#include "src/args.hpp"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;
using qs::ArgReader;
using qs::Payload;

namespace {

// One row shared by the RequiredBool and Choices suites. The name becomes the generated test's
// suffix, so it must be unique within its suite and valid as a gtest name.
struct TextCase {
  const char* name;
  const char* args;      // the page's JSON
  // A leading '=' marks success. The Choices test looks only at this first character to choose
  // between checking the decoded flags and checking the error text.
  const char* expected;  // answer text, or "=<value>" for a decoded value
};

// Folds both outcomes into one string so that a table can compare them directly: "=true" or
// "=false" when decoding succeeds, otherwise the reader's error. The command name is fixed, so
// every refusal carries the start_installer_download prefix. For example, {"includeCcx": 1} gives
// "... invalid type: integer `1`, expected a boolean".
std::string decode_bool(const Payload& p, const char* key) {
  auto r = ArgReader("start_installer_download", p).required_bool(key);
  return r ? std::string("=") + (r.value() ? "true" : "false") : r.error();
}

class RequiredBool : public ::testing::TestWithParam<TextCase> {};

TEST_P(RequiredBool, DecodesOrRejectsWithTheShellsText) {
  const auto& c = GetParam();
  // The key is always includeCcx; only the payload varies from row to row.
  EXPECT_EQ(decode_bool(Payload(json::parse(c.args)), "includeCcx"), c.expected);
}

// Only a JSON boolean is accepted. A string "true", integers, floats, null, arrays and objects are
// each refused with their own kind, and 1.0 keeps its decimal point in the message. Key lookup is
// case-sensitive. A payload that is not an object is reported as lacking the key rather than as a
// type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredBool,
    ::testing::Values(
        TextCase{"true", R"({"includeCcx": true})", "=true"},
        TextCase{"false_with_extra_keys", R"({"includeCcx": false, "x": [1,2], "y": null})",
                 "=false"},
        TextCase{"missing", R"({"includeInstaller": true})",
                 "invalid args `includeCcx` for command `start_installer_download`: command "
                 "start_installer_download missing required key includeCcx"},
        TextCase{"string_true", R"({"includeCcx": "true"})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "string \"true\", expected a boolean"},
        TextCase{"integer", R"({"includeCcx": 1})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "integer `1`, expected a boolean"},
        TextCase{"negative", R"({"includeCcx": -3})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "integer `-3`, expected a boolean"},
        TextCase{"float", R"({"includeCcx": 1.0})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "floating point `1.0`, expected a boolean"},
        TextCase{"null", R"({"includeCcx": null})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "null, expected a boolean"},
        TextCase{"array", R"({"includeCcx": [true]})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "sequence, expected a boolean"},
        TextCase{"object", R"({"includeCcx": {}})",
                 "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
                 "map, expected a boolean"},
        TextCase{"case_matters", R"({"includeccx": true})",
                 "invalid args `includeCcx` for command `start_installer_download`: command "
                 "start_installer_download missing required key includeCcx"},
        // Arguments that are not an object hold no keys at all.
        TextCase{"args_is_array", R"([true, false])",
                 "invalid args `includeCcx` for command `start_installer_download`: command "
                 "start_installer_download missing required key includeCcx"},
        TextCase{"args_is_string", R"("includeCcx")",
                 "invalid args `includeCcx` for command `start_installer_download`: command "
                 "start_installer_download missing required key includeCcx"},
        TextCase{"args_is_null", R"(null)",
                 "invalid args `includeCcx` for command `start_installer_download`: command "
                 "start_installer_download missing required key includeCcx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequiredBool, ABytesPayloadIsRejectedWithItsOwnText) {
  // A raw bytes payload gets its own refusal text, separate from the missing-key one, because no
  // key can be looked up in it.
  Payload bytes(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(decode_bool(bytes, "includeInstaller"),
            "invalid args `includeInstaller` for command `start_installer_download`: command "
            "start_installer_download expected a value for key includeInstaller but the IPC call "
            "used a bytes payload");
}

TEST(OptionalText, MissingAndNullBothMeanNoTextAndOtherTypesAreRejected) {
  auto read = [](const char* args) {
    return ArgReader("write_questionnaire", Payload(json::parse(args))).optional_text("persona");
  };
  // A missing key and an explicit null both give nullopt, while an empty string is present and
  // kept. A wrong type is still refused rather than treated as absent.
  EXPECT_EQ(read("{}").value(), std::nullopt);
  EXPECT_EQ(read(R"({"persona": null})").value(), std::nullopt);
  EXPECT_EQ(read(R"({"persona": ""})").value(), std::optional<std::string>(""));
  EXPECT_EQ(read(R"({"persona": "composer"})").value(), std::optional<std::string>("composer"));
  auto bad = read(R"({"persona": 5})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `persona` for command `write_questionnaire`: invalid type: integer `5`, "
            "expected a string");
}

TEST(RequiredText, ShowsTheOffendingStringWithEscapes) {
  auto r = ArgReader("browse_directory", Payload(json::parse(R"({"defaultPath": false})")))
               .required_text("defaultPath");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `defaultPath` for command `browse_directory`: invalid type: boolean "
            "`false`, expected a string");
  // For a string, describe_unexpected wraps the value in double quotes instead of backticks and
  // escapes quote, backslash and newline as JSON does.
  EXPECT_EQ(qs::describe_unexpected(json("a\"b\\c\nd")), "string \"a\\\"b\\\\c\\nd\"");
}

class Choices : public ::testing::TestWithParam<TextCase> {};

TEST_P(Choices, DecodesTheRecordOrGivesTheReadersMessage) {
  const auto& c = GetParam();
  // The decoder is called directly, so its errors carry no "invalid args" prefix.
  auto r = qs::decode_install_choices(json::parse(c.args));
  if (c.expected[0] == '=') {
    ASSERT_TRUE(r) << r.error();
    const auto& v = r.value();
    std::string bits;
    // Collects the six flags in field order, so "=101010" means that standalone, vst3 and aax are
    // set.
    for (bool b : {v.standalone, v.vst2, v.vst3, v.au, v.aax, v.premiere_ccx})
      bits += b ? '1' : '0';
    EXPECT_EQ("=" + bits, c.expected);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
}

// An object is read by field name and its extra keys are ignored; an array is read by position and
// must hold exactly six items. Missing fields report the first one in field order, not in key
// order. A short array names the expected six elements, while a long one says "expected fewer
// elements". Any other JSON kind is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, Choices,
    ::testing::Values(
        TextCase{
            "object",
            R"({"standalone":true,"vst2":false,"vst3":true,"au":false,"aax":true,"premiere_ccx":false})",
            "=101010"},
        TextCase{
            "object_with_extra_key",
            R"({"foo":1,"standalone":true,"vst2":true,"vst3":true,"au":true,"aax":true,"premiere_ccx":true})",
            "=111111"},
        TextCase{"array_of_six", "[true,false,false,false,false,true]", "=100001"},
        TextCase{"missing_aax",
                 R"({"standalone":true,"vst2":true,"vst3":true,"au":true,"premiere_ccx":true})",
                 "missing field `aax`"},
        TextCase{"missing_two_reports_first_in_field_order",
                 R"({"vst2":true,"vst3":true,"au":true,"aax":true})", "missing field `standalone`"},
        TextCase{
            "field_wrong_type",
            R"({"standalone":true,"vst2":true,"vst3":1,"au":true,"aax":true,"premiere_ccx":true})",
            "invalid type: integer `1`, expected a boolean"},
        TextCase{
            "field_null",
            R"({"standalone":null,"vst2":true,"vst3":true,"au":true,"aax":true,"premiere_ccx":true})",
            "invalid type: null, expected a boolean"},
        TextCase{
            "upper_case_key_is_another_key",
            R"({"Standalone":true,"vst2":true,"vst3":true,"au":true,"aax":true,"premiere_ccx":true})",
            "missing field `standalone`"},
        TextCase{"array_of_five", "[true,true,true,true,true]",
                 "invalid length 5, expected struct InstallChoices with 6 elements"},
        TextCase{"empty_array", "[]",
                 "invalid length 0, expected struct InstallChoices with 6 elements"},
        TextCase{"array_of_seven", "[true,true,true,true,true,true,true]",
                 "invalid length 7, expected fewer elements in array"},
        TextCase{"array_with_text", R"([true,"no",true,true,true,true])",
                 "invalid type: string \"no\", expected a boolean"},
        TextCase{"null", "null", "invalid type: null, expected struct InstallChoices"},
        TextCase{"boolean", "true", "invalid type: boolean `true`, expected struct InstallChoices"},
        TextCase{"number", "6", "invalid type: integer `6`, expected struct InstallChoices"},
        TextCase{"text", R"("all")",
                 "invalid type: string \"all\", expected struct InstallChoices"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Choices, RejectionCarriesTheShellsPrefix) {
  // Through the reader, the decoder's own message is placed after the shell prefix.
  auto r = ArgReader("run_installer", Payload(json::parse(R"({"choices": [true]})")))
               .required_choices("choices");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `choices` for command `run_installer`: invalid length 1, expected struct "
            "InstallChoices with 6 elements");
}

// Hostile input: deep nesting (the shell refuses messages nested deeper than 128 levels before
// they reach a decoder) and huge strings are decoded or rejected, never crash.
TEST(HostileInput, DeepNestingAndHugeStringsAreRejectedCleanly) {
  json deep = true;
  // Wraps true in 1000 nested one-element arrays.
  for (int i = 0; i < 1000; ++i) deep = json::array({std::move(deep)});
  // The refusal names only the outermost kind, sequence, without walking into the nesting.
  json args = {{"includeCcx", deep}, {"choices", deep}};
  EXPECT_EQ(decode_bool(Payload(args), "includeCcx"),
            "invalid args `includeCcx` for command `start_installer_download`: invalid type: "
            "sequence, expected a boolean");
  auto c = ArgReader("run_installer", Payload(args)).required_choices("choices");
  ASSERT_FALSE(c);
  // As choices, the outer array is read by position: its first element, itself an array, is
  // refused before the length of one is checked. That is why the text ends with the boolean type
  // error and not a length error.
  EXPECT_TRUE(c.error().ends_with("invalid type: sequence, expected a boolean"));

  // 8 << 20 is 8,388,608 bytes.
  const std::string huge(8 << 20, 'x');
  auto t = ArgReader("get_disk_space", Payload(json{{"path", huge}})).required_text("path");
  // As text, the whole string is accepted without being cut.
  ASSERT_TRUE(t);
  EXPECT_EQ(t.value().size(), huge.size());
  auto b = decode_bool(Payload(json{{"includeCcx", huge}}), "includeCcx");
  // As a boolean, the refusal quotes only the cut form, so the message stays short.
  EXPECT_TRUE(b.ends_with("xxxx…\" (cut), expected a boolean")) << b.substr(0, 200);
}

// A value of the wrong type is quoted whole up to forty characters; a longer one shows its first
// forty and the cut mark, so that a huge argument still gives a short refusal.
TEST(LongValues, AWrongValueIsQuotedCutAfterItsFortiethCharacter) {
  // Forty is the exact boundary: forty characters are quoted whole and forty-one are cut.
  const std::string forty(40, 'x');
  const std::string huge(1 << 20, 'x');
  const std::string cut = "string \"" + forty + "…\" (cut)";
  const std::string choices_prefix = "invalid args `choices` for command `run_installer`: ";
  // The decode field turns one JSON value into a single comparable string, in the manner of
  // decode_bool. Captureless lambdas convert to this function pointer.
  struct Row {
    const char* name;
    std::string (*decode)(const json& value);
    json value;
    std::string expected;
  };
  const auto include_installer = [](const json& v) {
    return decode_bool(Payload(json{{"includeInstaller", v}}), "includeInstaller");
  };
  const auto choices = [](const json& v) {
    auto r = ArgReader("run_installer", Payload(json{{"choices", v}})).required_choices("choices");
    // "=decoded" marks success; no row expects it, because every row here is a refusal.
    return r ? std::string("=decoded") : r.error();
  };
  const std::string bool_prefix =
      "invalid args `includeInstaller` for command `start_installer_download`: invalid type: ";
  // The cut applies at the top level of a boolean, at the top level of choices, and inside a
  // choices field alike.
  const Row rows[] = {
      {"forty_characters_whole", include_installer, forty,
       bool_prefix + "string \"" + forty + "\", expected a boolean"},
      {"forty_one_characters_cut", include_installer, forty + "x",
       bool_prefix + cut + ", expected a boolean"},
      {"one_mebibyte_flag", include_installer, huge, bool_prefix + cut + ", expected a boolean"},
      {"one_mebibyte_choices", choices, huge,
       choices_prefix + "invalid type: " + cut + ", expected struct InstallChoices"},
      {"one_mebibyte_choice_field", choices, json{{"standalone", huge}},
       choices_prefix + "invalid type: " + cut + ", expected a boolean"},
      // Escapes apply to the forty characters shown, and a sequence is never split.
      {"escaped_quotes", include_installer, std::string(41, '"'),
       bool_prefix + "string \"" +
           [] {
             // Forty-one quotes show as forty escaped pairs. The limit therefore counts source
             // characters, and each escape is kept whole.
             std::string q;
             for (int i = 0; i < 40; ++i) q += "\\\"";
             return q;
           }() +
           "…\" (cut), expected a boolean"},
      {"two_byte_characters", include_installer, std::string(39, 'x') + "\xC3\xA9\xC3\xA9",
       bool_prefix + "string \"" + std::string(39, 'x') + "\xC3\xA9…\" (cut), expected a boolean"},
  };
  for (const Row& row : rows) {
    // Streaming the row name identifies which row failed.
    EXPECT_EQ(row.decode(row.value), row.expected) << row.name;
  }
}

}  // namespace
