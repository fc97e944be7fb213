#include "server/tls.h"

namespace olvaro {

void verify_server(CURL* handle, const std::string& ca_file, bool keep_store) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
#if defined(OLVARO_HAVE_QUICK_EXIT)
  // libcurl keeps the store it parsed from a CA file for the multi handle, but only when no CA
  // folder is searched beside the file; the system's file holds the same roots.
  char* used_file = nullptr;
  if (keep_store && curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, -1L) == CURLE_OK &&
      curl_easy_getinfo(handle, CURLINFO_CAINFO, &used_file) == CURLE_OK && used_file != nullptr) {
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
#else
  (void)keep_store;
#endif
}

}  // namespace olvaro
