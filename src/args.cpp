/*
 * Decodes a command's arguments from the page's JSON payload and builds the rejection texts. Every
 * typed ArgReader reader goes through lookup, which rejects a bytes payload and gives a null
 * pointer for an absent key. The reader then wraps absence or a wrong type in the "invalid args"
 * prefix. Wrong-type reasons come from describe_unexpected, which relies on quoted for strings and
 * float_text for floats. decode_install_choices takes the six flags either as an object by name or
 * as an array by position.
 */
#include "src/args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/text/unicode.hpp"

namespace qs {
namespace {

// Quotes a text the way the JSON reader's messages show it: between double quotes, with
// backslash escapes for quotes, backslashes and control characters. Only the echoed part of a
// long text is quoted, so that a huge argument of the wrong kind still gives a short refusal.
std::string quoted(const std::string& s) {
  const std::string_view shown = text::echoed_part(s);
  std::string out = "\"";
  // The byte is unsigned, so bytes from 0x80 up, as in multi-byte UTF-8, are copied unchanged
  // instead of testing as negative control characters.
  for (unsigned char c : shown) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += text::echo_close(shown, s, "\"");
  return out;
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::array<char, 512> buf{};
  // Fixed format without a precision gives the shortest text that reads back as the same value:
  // 2.5 stays "2.5", while 3.0 gives "3" and then gains ".0".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  std::string s = ec == std::errc{} ? std::string(buf.data(), end) : std::to_string(d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

// These names are in the same order as choice_field and as the positions of the array form, and
// the three must stay in step.
constexpr std::array<const char*, 6> kChoiceFields = {"standalone", "vst2", "vst3",
                                                      "au",         "aax",  "premiere_ccx"};
constexpr const char* kChoicesExpected = "struct InstallChoices";

bool* choice_field(InstallChoices& c, std::size_t i) {
  std::array<bool*, 6> fields = {&c.standalone, &c.vst2, &c.vst3, &c.au, &c.aax, &c.premiere_ccx};
  return fields[i];
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  // nlohmann keeps non-negative integers as unsigned, so both integer kinds print the same way.
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case T::string:
      return "string " + quoted(v.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    case T::discarded:
      break;
  }
  return "unit value";
}

Result<InstallChoices, std::string> decode_install_choices(const nlohmann::json& v) {
  InstallChoices c;
  if (v.is_object()) {
    std::array<bool, 6> seen{};
    // Fields are read in the object's own order, so a wrongly typed field is reported as it is
    // met; missing fields are reported afterwards in declaration order.
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Keys that are not among the six match nothing and are ignored.
      for (std::size_t i = 0; i < kChoiceFields.size(); ++i) {
        if (it.key() != kChoiceFields[i]) continue;
        // {"vst2": 1} ends here with "invalid type: integer `1`, expected a boolean".
        if (!it.value().is_boolean()) return err(invalid_type(it.value(), "a boolean"));
        *choice_field(c, i) = it.value().get<bool>();
        seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < kChoiceFields.size(); ++i) {
      // {"standalone": true} on its own gives "missing field `vst2`", the first absent field in
      // declaration order.
      if (!seen[i]) return err(std::string("missing field `") + kChoiceFields[i] + "`");
    }
    return c;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < kChoiceFields.size(); ++i) {
      if (i >= v.size()) {
        // [true, false] stops at i = 2 with "invalid length 2, expected struct InstallChoices with
        // 6 elements".
        return err("invalid length " + std::to_string(i) + ", expected " + kChoicesExpected +
                   " with 6 elements");
      }
      if (!v[i].is_boolean()) return err(invalid_type(v[i], "a boolean"));
      *choice_field(c, i) = v[i].get<bool>();
    }
    // Extra elements are reported only after all six are read, using the array's full length:
    // seven elements give "invalid length 7, …".
    if (v.size() > kChoiceFields.size()) {
      return err("invalid length " + std::to_string(v.size()) +
                 ", expected fewer elements in array");
    }
    return c;
  }
  return err(invalid_type(v, kChoicesExpected));
}

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

std::string ArgReader::missing(std::string_view key) const {
  // The command and key each appear twice: key path for launch_app gives "invalid args `path` for
  // command `launch_app`: command launch_app missing required key path".
  return invalid(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
}

Result<const nlohmann::json*, std::string> ArgReader::lookup(std::string_view key) const {
  // A bytes payload is refused for every key, whatever kind of value the reader wants.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
    return err(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto& json = std::get<nlohmann::json>(payload_);
  // A JSON payload that is not an object, such as null, has no keys, so the required readers
  // report the key as missing.
  if (!json.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json.find(key);
  if (it == json.end()) return static_cast<const nlohmann::json*>(nullptr);
  // The pointer refers into the payload the reader holds by reference.
  return &*it;
}

Result<bool, std::string> ArgReader::required_bool(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return err(std::move(v).error());
  // lookup has three outcomes: a rejection, a null pointer for an absent key, or the value.
  if (!v.value()) return err(missing(key));
  if (!v.value()->is_boolean()) return err(invalid(key, invalid_type(*v.value(), "a boolean")));
  return v.value()->get<bool>();
}

Result<std::string, std::string> ArgReader::required_text(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return err(std::move(v).error());
  if (!v.value()) return err(missing(key));
  if (!v.value()->is_string()) return err(invalid(key, invalid_type(*v.value(), "a string")));
  return v.value()->get<std::string>();
}

Result<std::optional<std::string>, std::string> ArgReader::optional_text(
    std::string_view key) const {
  auto v = lookup(key);
  if (!v) return err(std::move(v).error());
  if (!v.value() || v.value()->is_null()) return std::optional<std::string>();
  if (!v.value()->is_string()) return err(invalid(key, invalid_type(*v.value(), "a string")));
  return std::optional<std::string>(v.value()->get<std::string>());
}

Result<InstallChoices, std::string> ArgReader::required_choices(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return err(std::move(v).error());
  if (!v.value()) return err(missing(key));
  auto c = decode_install_choices(*v.value());
  if (!c) return err(invalid(key, c.error()));
  return c.value();
}

}  // namespace qs
