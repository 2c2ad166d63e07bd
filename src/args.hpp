// Decoding of a command's arguments from the page's JSON object, with the shell's rejection
// texts and the JSON reader's decoding messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.hpp"

namespace qs {

// What the shell hands over for one call: a parsed JSON value, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The six install flags the page sends with "run_installer", in this order.
struct InstallChoices {
  bool standalone = false;
  bool vst2 = false;
  bool vst3 = false;
  bool au = false;
  bool aax = false;
  bool premiere_ccx = false;
  bool operator==(const InstallChoices&) const = default;
};

// The JSON reader's description of a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& v);

// Decodes a record value by itself (without the shell's prefix): the reader's own message on
// failure ("invalid type: …", "missing field `…`", "invalid length …").
Result<InstallChoices, std::string> decode_install_choices(const nlohmann::json& v);

// Reads the arguments of one call. Every failure is the whole rejection text the page receives:
// "invalid args `key` for command `name`: reason".
class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& payload)
      : command_(command), payload_(payload) {}

  Result<bool, std::string> required_bool(std::string_view key) const;
  Result<std::string, std::string> required_text(std::string_view key) const;
  // A missing key and a null value both give no text.
  Result<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  Result<InstallChoices, std::string> required_choices(std::string_view key) const;

 private:
  // The value under `key`, nothing when absent, or the rejection for a bytes payload.
  Result<const nlohmann::json*, std::string> lookup(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;

  std::string_view command_;
  const Payload& payload_;
};

// One argument of a command: the page's key and how it is decoded. Keys are literals.
template <class T>
struct ArgKey {
  using value_type = T;
  std::string_view key;
  Result<T, std::string> (ArgReader::*decode)(std::string_view key) const;
};

namespace arg {

inline ArgKey<bool> required_bool(std::string_view key) { return {key, &ArgReader::required_bool}; }
inline ArgKey<std::string> required_text(std::string_view key) {
  return {key, &ArgReader::required_text};
}
inline ArgKey<std::optional<std::string>> optional_text(std::string_view key) {
  return {key, &ArgReader::optional_text};
}
inline ArgKey<InstallChoices> required_choices(std::string_view key) {
  return {key, &ArgReader::required_choices};
}

}  // namespace arg

// Decodes the arguments in the order of `keys`; the first that cannot be decoded ends the reading
// with its rejection text.
template <class... T>
Result<std::tuple<T...>, std::string> decode_args(const ArgReader& reader,
                                                  const std::tuple<ArgKey<T>...>& keys) {
  std::tuple<std::optional<T>...> values;
  std::optional<std::string> rejected;
  auto read = [&](auto& value, const auto& key) {
    if (rejected) return;
    auto decoded = (reader.*key.decode)(key.key);
    if (decoded) {
      value.emplace(std::move(decoded).value());
    } else {
      rejected = std::move(decoded).error();
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (read(std::get<I>(values), std::get<I>(keys)), ...);
  }
  (std::index_sequence_for<T...>());
  if (rejected) return err(std::move(*rejected));
  return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, values);
}

}  // namespace qs
