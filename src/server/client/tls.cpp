#include "server/client/tls.h"

#include "server/system/trust_store.h"

namespace olvaro {

void verify_server(CURL* handle, const std::string& host) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.2 at least, whatever the TLS library's own configuration allows; an https proxy too.
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(handle, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set_trust_roots(handle, host);
}

}  // namespace olvaro
