#include "server/client/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>

#include "server/client/address.h"
#include "server/client/transport_error.h"
#include "server/http.h"
#include "server/system/network_match.h"
#include "server/system/system_proxy.h"

namespace olvaro {
namespace {

// The first of the environment variables that is set and not empty: its name and value.
std::pair<std::string, std::string> first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return {name, value};
  }
  return {};
}

// Whether a no_proxy list names host, by libcurl's rules: "*" alone stands for every host; the
// entries are separated by commas and blanks; a name matches itself and every name below it
// (a leading or trailing dot and the case do not count); an address matches itself or the
// network that "/bits" gives.
bool excluded_from_proxy(const std::string& host, const std::string& list) {
  if (host.empty() || list.empty()) return false;
  if (list == "*") return true;
  std::string name = ascii_lower(host);
  int family = AF_UNSPEC;
  unsigned char address[16] = {};
  if (name.front() == '[') {
    name = name.substr(1, name.find(']') - 1);
    family = AF_INET6;
  } else if (::inet_pton(AF_INET, name.c_str(), address) == 1) {
    family = AF_INET;
  } else if (name.back() == '.') {
    name.pop_back();
  }
  if (family == AF_INET6 && ::inet_pton(AF_INET6, name.c_str(), address) != 1) return false;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find_first_of(", \t", at), list.size());
    std::string entry = ascii_lower(list.substr(at, end - at));
    at = end + 1;
    if (entry.empty()) continue;
    if (family == AF_UNSPEC) {
      if (entry.back() == '.') entry.pop_back();
      if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
      if (entry.empty()) continue;
      if (name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                            name[name.size() - entry.size() - 1] == '.')) {
        return true;
      }
      continue;
    }
    const std::size_t slash = entry.find('/');
    const unsigned bits = slash == std::string::npos
                              ? 0
                              : static_cast<unsigned>(std::atoi(entry.c_str() + slash + 1));
    entry = entry.substr(0, slash);
    unsigned char network[16] = {};
    if (::inet_pton(family, entry.c_str(), network) != 1) continue;
    if (in_network(address, network, family == AF_INET ? 4 : 16, bits)) return true;
  }
  return false;
}

}  // namespace

std::optional<Proxy> parse_proxy(const std::string& address) {
  const std::string written =
      address.find("://") == std::string::npos ? "http://" + address : address;
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, written.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Proxy proxy{address, ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME)),
              url_part(parsed.get(), CURLUPART_HOST), url_part(parsed.get(), CURLUPART_PORT)};
  static const std::set<std::string> schemes = {"http",    "https",  "socks4",
                                                "socks4a", "socks5", "socks5h"};
  if (proxy.host.empty() || !schemes.contains(proxy.scheme)) return std::nullopt;
  if (proxy.port.empty()) proxy.port = proxy.scheme == "https" ? "443" : "1080";
  return proxy;
}

Proxy proxy_for(CURLU* url, bool plain_http, const std::string& address) {
  if (plain_http) return {};
  const std::string host = url_part(url, CURLUPART_HOST);
  // Without a proxy variable the system's settings decide.
  std::pair<std::string, std::string> named{"den Proxy-Einstellungen des Systems",
                                            system_proxy_for(host)};
  if (named.second.empty()) {
    if (excluded_from_proxy(host, first_env({"no_proxy", "NO_PROXY"}).second)) return {};
    named = first_env({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    if (named.second.empty()) return {};
  }
  // Never handed to libcurl, which would look up whatever it made of it and show it whole.
  auto proxy = parse_proxy(named.second);
  if (!proxy) {
    throw TransportError(
        TransportError::Kind::bad_address,
        failure_text(
            "Die Adresse des Proxy-Servers in " + named.first +
                " ist ungültig. Bitte prüfe die Proxy-Einstellungen und versuche es erneut.",
            "Server " + origin_of(address)));
  }
  return *proxy;
}

}  // namespace olvaro
