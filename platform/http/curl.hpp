// What every user of libcurl here shares: the one global initialisation and owning handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace qs::curl {

// Initialises libcurl's global state once per process; every handle is made after it.
void global_init();

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// A new easy handle, after the global initialisation; empty when libcurl could not make one.
Easy make_easy();

}  // namespace qs::curl
