#include "server/client/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "server/client/transport_error.h"
#include "server/http.h"
#include "server/system/network_match.h"
#include "state/app_dir.h"

namespace olvaro {

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

std::unique_ptr<CURLU, CurlDeleter> checked_url(const std::string& url,
                                                const std::string& address) {
  using Kind = TransportError::Kind;
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    throw TransportError(Kind::bad_address,
                         failure_text("Die Adresse des Servers ist ungültig. Bitte prüfe die "
                                      "Einstellung OLVARO_SERVER.",
                                      "Adresse \u201E" + SERVER + "\u201C ohne Schema und Host"));
  }
  const std::string scheme = ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME));
  const std::string host = url_part(parsed.get(), CURLUPART_HOST);
  if (scheme != "https" && scheme != "http") {
    throw TransportError(
        Kind::bad_address,
        failure_text("Die Adresse des Servers beginnt nicht mit https://. Bitte "
                     "prüfe die Einstellung OLVARO_SERVER.",
                     "Adresse " + origin_of(address) +
                         ", erlaubt sind https und, nur zu diesem Computer, http"));
  }
  if (scheme == "http" && !is_loopback_host(host)) {
    throw TransportError(Kind::insecure,
                         failure_text("Eine unverschlüsselte Verbindung ist nur zu diesem Computer "
                                      "erlaubt. Bitte verwende eine Adresse mit https://.",
                                      "Server " + origin_of(address)));
  }
  return parsed;
}

bool is_loopback_host(const std::string& host) {
  if (ascii_lower(host) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto encode = [](const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
      const bool ascii_alnum =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (ascii_alnum || c == '*' || c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 0x0F];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += encode(name) + '=' + encode(value);
  }
  return out;
}

}  // namespace olvaro
