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

// Whether a final answer's status is a success: 200 to 299.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// "HTTP 404 Not Found from <url>": an answer of `url` whose status is not a success.
std::string unsuccessful_status_text(int status, std::string_view url);

}  // namespace qs::http
