// HTTP status codes as the program shows them: the code with its standard reason phrase.
#pragma once

#include <string>
#include <string_view>

namespace qs::http {

inline constexpr std::string_view kUnknownStatus = "<unknown status code>";

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(int status);

// "404 Not Found": the three-digit code, a blank and the reason phrase.
std::string status_text(int status);

}  // namespace qs::http
