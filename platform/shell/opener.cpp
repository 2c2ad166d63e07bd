#include "platform/shell/opener.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace qs::shell {

bool opener_accepts(const OpenerSettings& settings, std::string_view address) {
  if (!settings.enabled) return false;
  // Addresses are UTF-8 text: "\w" takes every letter and digit, not only ASCII ones, and "."
  // takes any character but a line feed.
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) return false;
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(settings.pattern.data()), settings.pattern.size(),
                    PCRE2_UTF | PCRE2_UCP, &error, &error_offset, context.get()),
      &pcre2_code_free);
  if (!code) return false;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  if (!match) return false;
  // PCRE2_ANCHORED keeps the match at the first character even if the pattern lost its "^".
  // Text that is not valid UTF-8 fails the match and is refused.
  return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(address.data()), address.size(), 0,
                     PCRE2_ANCHORED, match.get(), nullptr) >= 0;
}

}  // namespace qs::shell
