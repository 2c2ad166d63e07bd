// Argument vectors and the Windows command lines that carry them, shared by the pure test of the
// quoting and by the test that sends each vector through a real child process on Windows.
#pragma once

#include <string>
#include <vector>

namespace qs::testing {

// Each case pairs a description with an argument vector and the exact command line that must carry
// it. One test checks only the quoting, and another sends the vector through a child process that
// echoes what it parsed, so the vector and the text must stay in step.
struct QuotingCase {
  const char* what;
  std::vector<std::string> args;
  std::string command_line;
};

inline const std::vector<QuotingCase>& quoting_cases() {
  static const std::vector<QuotingCase> cases = {
      {"plain words", {"/VERYSILENT", "/NORESTART"}, "/VERYSILENT /NORESTART"},
      {"a blank", {"a b"}, "\"a b\""},
      {"a tab", {"a\tb"}, "\"a\tb\""},
      {"an empty argument between others", {"a", "", "b"}, "a \"\" b"},
      {"only an empty argument", {""}, "\"\""},
      {"a double quote", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {"a lone double quote", {"\""}, "\"\\\"\""},
      {"backslashes not before a quote stay", {"C:\\a\\\\b"}, "C:\\a\\\\b"},
      {"backslashes before a quote are doubled", {"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
      {"a trailing backslash in quotes is doubled", {"D:\\My Sounds\\"}, "\"D:\\My Sounds\\\\\""},
      {"trailing backslashes without quotes stay", {"C:\\dir\\\\"}, "C:\\dir\\\\"},
      {"the library folder switch", {"/LibraryDir=D:\\My Sounds"}, "\"/LibraryDir=D:\\My Sounds\""},
      {"a log path with blanks",
       {"/LOG=C:\\Users\\Ada Lovelace\\AppData\\Local\\x\\install.log"},
       "\"/LOG=C:\\Users\\Ada Lovelace\\AppData\\Local\\x\\install.log\""},
      {"text beyond ASCII", {"Kl\xC3\xA4nge \xE9\x9F\xB3"}, "\"Kl\xC3\xA4nge \xE9\x9F\xB3\""},
      {"a trailing backslash after a blank", {"C:\\Program Files\\"}, "\"C:\\Program Files\\\\\""},
      {"a backslash before a quote without blanks", {"a\\\"b"}, "\"a\\\\\\\"b\""},
      {"two trailing backslashes after a blank", {"tr ail\\\\"}, "\"tr ail\\\\\\\\\""},
      {"the library folder switch with quotes and a trailing backslash",
       {"/LibraryDir=D:\\My \"Sounds\"\\"},
       "\"/LibraryDir=D:\\My \\\"Sounds\\\"\\\\\""},
      {"a caret and an ampersand, which only a shell would treat", {"a&b^c|d"}, "a&b^c|d"},
  };
  return cases;
}

}  // namespace qs::testing
