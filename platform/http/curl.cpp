/*
 * Runs libcurl's process-wide initialisation once and creates easy handles only after it.
 */
#include "platform/http/curl.hpp"

#include <mutex>

namespace qs::curl {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy make_easy() {
  global_init();
  return Easy(curl_easy_init());
}

}  // namespace qs::curl
