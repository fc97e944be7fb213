#include "server/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

#include "state/app_dir.h"
#include "state/json_value.h"

namespace olvaro {
namespace {

using Clock = std::chrono::steady_clock;

// Newer options of libcurl, known to the headers at build time. OLVARO_OLD_CURL builds the
// fallbacks that older versions (such as the one macOS 11 ships, 7.64.1) need.
#if LIBCURL_VERSION_NUM >= 0x075700 && !defined(OLVARO_OLD_CURL)
#define OLVARO_HAVE_QUICK_EXIT 1  // CURLOPT_QUICK_EXIT and CURLOPT_CA_CACHE_TIMEOUT, 7.87
#endif
#if LIBCURL_VERSION_NUM >= 0x075500 && !defined(OLVARO_OLD_CURL)
#define OLVARO_HAVE_PROTOCOLS_STR 1  // 7.85
#endif
#if LIBCURL_VERSION_NUM >= 0x074200 && !defined(OLVARO_OLD_CURL)
#define OLVARO_HAVE_MULTI_POLL 1  // 7.66
#endif

// Beyond what has arrived, a body is reserved at most this much ahead of its announced length.
constexpr std::size_t RESERVE_STEP = std::size_t{64} * 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct MultiDeleter {  // CURL and CURLM are the same type to the compiler
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* handle = nullptr;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool out_of_memory = false;
  bool timed_out = false;
  Clock::time_point last_data{};
  std::string body;

  bool count(std::size_t n) {
    received += n;
    last_data = Clock::now();
    if (max_bytes != 0 && received > max_bytes) too_large = true;
    return !too_large;
  }
};

std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  return transfer.count(n) ? n : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!transfer.count(n)) return 0;
  std::string& body = transfer.body;
  try {
    const std::size_t needed = body.size() + n;
    if (needed > body.capacity()) {
      curl_off_t length = -1;
      curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (transfer.max_bytes != 0 && length > 0 &&
          static_cast<std::size_t>(length) > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
      }
      if (length > 0 && needed <= static_cast<std::size_t>(length)) {
        body.reserve(std::min(static_cast<std::size_t>(length), needed + RESERVE_STEP));
      }
    }
    body.append(data, n);
  } catch (const std::bad_alloc&) {
    transfer.out_of_memory = true;
    return 0;
  } catch (const std::length_error&) {
    transfer.out_of_memory = true;
    return 0;
  }
  return n;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

std::string duration_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " Millisekunden";
  return ms == 1000 ? "1 Sekunde" : std::to_string(ms / 1000) + " Sekunden";
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

TransportError transport_failure(CURLcode code, const Transfer& transfer,
                                 std::chrono::milliseconds limit, const std::string& address) {
  using Kind = TransportError::Kind;
  if (transfer.too_large) {
    return {Kind::too_large, "Die Antwort des Servers ist zu gross: " + address};
  }
  if (transfer.out_of_memory) {
    return {Kind::out_of_memory,
            "Die Antwort des Servers passt nicht in den Arbeitsspeicher: " + address};
  }
  if (transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT) {
    return {Kind::timeout, "Zeitueberschreitung: der Server hat " + duration_text(limit) +
                               " lang nicht geantwortet: " + address};
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
    return {Kind::resolve, "Der Name des Servers konnte nicht aufgeloest werden: " + address};
  }
  if (code == CURLE_COULDNT_CONNECT) {
    return {Kind::connect, "Keine Verbindung zum Server moeglich: " + address};
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    return {Kind::tls,
            "Das Zertifikat des Servers konnte nicht bestaetigt werden (nicht vertrauenswuerdig "
            "oder fuer einen anderen Host ausgestellt): " +
                address};
  }
  if (is_tls_failure(code)) {
    return {Kind::tls, "Die sichere Verbindung zum Server ist fehlgeschlagen: " + address};
  }
  // libcurl 8 reports a status line it cannot read as an empty reply, though the lines arrived.
  const bool answered = transfer.received > 0;
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
      (code == CURLE_GOT_NOTHING && !answered)) {
    return {Kind::interrupted, "Die Verbindung zum Server ist abgebrochen: " + address};
  }
  // The address was checked before anything was sent, so these come from the answer.
  if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL ||
      code == CURLE_GOT_NOTHING || code == CURLE_URL_MALFORMAT ||
      code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM) {
    return {Kind::bad_answer,
            "Die Antwort des Servers konnte nicht gelesen werden (keine gueltige HTTP-Antwort): " +
                address};
  }
  return {Kind::other,
          std::string("Uebertragungsfehler (") + curl_easy_strerror(code) + "): " + address};
}

// Parses the whole address and refuses what must not be sent: an address without scheme and host,
// a scheme other than http and https, and plain http to a host that is not this computer.
std::unique_ptr<CURLU, CurlDeleter> checked_url(const std::string& url,
                                                const std::string& address) {
  using Kind = TransportError::Kind;
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    throw TransportError(Kind::bad_address,
                         "Die Server-Adresse ist ungueltig (Schema und Host fehlen oder sind "
                         "fehlerhaft): " +
                             address);
  }
  const std::string scheme = lower(url_part(parsed.get(), CURLUPART_SCHEME));
  const std::string host = url_part(parsed.get(), CURLUPART_HOST);
  if (scheme != "https" && scheme != "http") {
    throw TransportError(Kind::bad_address,
                         "Die Server-Adresse nennt ein nicht unterstuetztes Schema (erlaubt sind "
                         "https und, nur zu diesem Computer, http): " +
                             address);
  }
  if (scheme == "http" && !is_loopback_host(host)) {
    throw TransportError(Kind::insecure, "Unverschluesselte Verbindung abgelehnt: fuer den Host " +
                                             host + " ist nur https erlaubt: " + address);
  }
  return parsed;
}

// The value of the first of the environment variables that is set and not empty.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Whether a no_proxy list (entries separated by commas or blanks, "*" for every host) names host
// or a domain above it.
bool excluded_from_proxy(const std::string& host, const std::string& list) {
  const std::string name = lower(host);
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of(", ", at);
    std::string entry = lower(list.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? list.size() : end + 1;
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() && name.ends_with(entry) &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy that libcurl takes from the environment for an https address of host ("" for none).
std::string https_proxy_from_env(const std::string& host) {
  if (excluded_from_proxy(host, first_env({"no_proxy", "NO_PROXY"}))) return {};
  return first_env({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
}

// A name look-up in a thread of its own, which nobody waits for beyond the deadline.
class Lookup {
 public:
  Lookup(std::string host, std::string port) : state_(std::make_shared<State>()) {
    std::thread([state = state_, host = std::move(host), port = std::move(port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      std::vector<std::string> addresses;
      for (const addrinfo* a = found; error == 0 && a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET6
                              ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                              : &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        if (::inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
        const std::string address = a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : text;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
          addresses.push_back(address);
        }
      }
      if (found != nullptr) ::freeaddrinfo(found);
      const std::lock_guard lock(state->mutex);
      state->addresses = std::move(addresses);
      state->done = true;
      state->changed.notify_all();
    }).detach();
  }

  // The addresses ("" when the name is unknown), or nothing when the deadline came first.
  std::optional<std::string> wait_until(Clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_until(lock, deadline, [&] { return state_->done; })) {
      return std::nullopt;
    }
    std::string joined;
    for (const std::string& address : state_->addresses) {
      joined += (joined.empty() ? "" : ",") + address;
    }
    return joined;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::vector<std::string> addresses;
  };
  std::shared_ptr<State> state_;
};

// A host and port that libcurl is to reach, as written in an address.
struct Endpoint {
  std::string host;
  std::string port;
};

// The names libcurl would look up for this request: the proxy's, and the target's unless an HTTP
// proxy reaches it for us.
std::vector<Endpoint> names_to_resolve(CURLU* url, const std::string& proxy) {
  std::vector<Endpoint> names;
  bool target_by_proxy = false;
  if (!proxy.empty()) {
    const std::string written = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, written.c_str(),
                               CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      const std::string scheme = lower(url_part(parsed.get(), CURLUPART_SCHEME));
      std::string port = url_part(parsed.get(), CURLUPART_PORT);
      if (port.empty()) port = scheme == "https" ? "443" : "1080";
      names.push_back({url_part(parsed.get(), CURLUPART_HOST), port});
      target_by_proxy = scheme != "socks4" && scheme != "socks5";
    }
  }
  if (!target_by_proxy) {
    char* port = nullptr;
    std::string port_text;
    if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
      port_text = port;
      curl_free(port);
    }
    names.push_back({url_part(url, CURLUPART_HOST), port_text});
  }
  std::erase_if(names, [](const Endpoint& name) {
    in6_addr v6{};
    in_addr v4{};
    const bool bracketed = name.host.size() > 2 && name.host.front() == '[';
    return name.host.empty() || name.port.empty() || bracketed ||
           ::inet_pton(AF_INET, name.host.c_str(), &v4) == 1 ||
           ::inet_pton(AF_INET6, name.host.c_str(), &v6) == 1;
  });
  return names;
}

using ResolveList = std::unique_ptr<curl_slist, CurlDeleter>;

// Looks the names up in threads of their own and gives the CURLOPT_RESOLVE list that hands their
// addresses to libcurl (a name that is not known is left for libcurl to report); nothing when
// the deadline came first.
std::optional<ResolveList> resolve_by_deadline(const std::vector<Endpoint>& names,
                                               Clock::time_point deadline) {
  std::vector<Lookup> lookups;
  for (const Endpoint& name : names) lookups.emplace_back(name.host, name.port);
  ResolveList list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto addresses = lookups[i].wait_until(deadline);
    if (!addresses) return std::nullopt;
    if (addresses->empty()) continue;
    const std::string entry = names[i].host + ':' + names[i].port + ':' + *addresses;
    curl_slist* head = curl_slist_append(list.get(), entry.c_str());
    if (head == nullptr) throw std::bad_alloc();
    if (!list) list.reset(head);
  }
  return list;
}

// Waits until a socket of the transfer is ready or timeout_ms have passed.
void wait_for_sockets(CURLM* multi, int timeout_ms) {
#if defined(OLVARO_HAVE_MULTI_POLL)
  // Looked up when the program runs: the library found then (macOS's own) may be older than the
  // headers it was built with, and a missing function must not keep the program from starting.
  using Poll = CURLMcode (*)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  static const auto poll = reinterpret_cast<Poll>(::dlsym(RTLD_DEFAULT, "curl_multi_poll"));
  if (poll != nullptr) {
    poll(multi, nullptr, 0, timeout_ms, nullptr);
    return;
  }
#endif
  // curl_multi_wait returns at once when libcurl has no socket to wait on yet.
  const Clock::time_point start = Clock::now();
  int ready = 0;
  curl_multi_wait(multi, nullptr, 0, timeout_ms, &ready);
  if (ready == 0 && Clock::now() - start < std::chrono::milliseconds(1)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
  }
}

// The multi handle that every request of this run is carried on, one at a time: it keeps the
// parsed trust store between requests. Connections and TLS sessions are not kept.
std::mutex g_shared_mutex;
CURLM* g_shared_multi = nullptr;

// Runs the transfer to its end; false when no data came for the limit, counted from the start,
// from the end of the connection's set-up and from each piece of data that arrived.
bool run_transfer(CURLM* multi, CURL* handle, Transfer& transfer, std::chrono::milliseconds limit,
                  Clock::time_point start, CURLcode& result) {
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) throw std::bad_alloc();
  Clock::time_point last = start;
  bool set_up = false;
  curl_off_t uploaded = 0;
  bool done = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    const Clock::time_point now = Clock::now();
    last = std::max(last, transfer.last_data);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_off_t sent = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
    if ((!set_up && pretransfer > 0) || sent != uploaded) {
      set_up = set_up || pretransfer > 0;
      uploaded = sent;
      last = now;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(last + limit - now);
    if (left.count() <= 0) break;
    wait_for_sockets(multi, static_cast<int>(std::min<std::int64_t>(left.count(), 1000 * 1000)));
  }
  curl_multi_remove_handle(multi, handle);
  return done;
}

}  // namespace

void http_global_init() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpStatusError::HttpStatusError(long status, const std::string& address)
    : std::runtime_error("Der Server hat mit dem Fehlerstatus " + std::to_string(status) +
                         " geantwortet: " + address),
      status_(status) {}

JsonAnswerError::JsonAnswerError(const std::string& address)
    : std::runtime_error("Die Antwort des Servers ist kein gueltiges JSON-Objekt: " + address) {}

bool is_loopback_host(const std::string& host) {
  if (lower(host) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

bool is_cookie_value(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\';
  });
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

HttpResponse http_request(const HttpRequest& request) {
  if (on_http_request) on_http_request(request);
  using Kind = TransportError::Kind;
  const Clock::time_point start = Clock::now();
  const std::string address = SERVER + request.path;
  const std::string url =
      request.query.empty() ? address : address + '?' + form_encode(request.query);
  const auto parsed = checked_url(url, address);
  const bool plain_http = lower(url_part(parsed.get(), CURLUPART_SCHEME)) == "http";
  if (request.cookie && !is_cookie_value(request.cookie->second)) {
    throw TransportError(Kind::bad_request,
                         "Die Anfrage wurde nicht gesendet: die Sitzung ist ungueltig: " + address);
  }

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw std::bad_alloc();
  CURL* const h = handle.get();
  Transfer transfer;
  transfer.handle = h;
  transfer.max_bytes = request.max_answer_bytes;

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
#if defined(OLVARO_HAVE_PROTOCOLS_STR)
  // Older versions rely on the address checked above; redirects are never followed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  bool quick_exit = false;
#if defined(OLVARO_HAVE_QUICK_EXIT)
  // The clean-up leaves a name look-up that is still running behind instead of waiting for it.
  quick_exit = curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  // libcurl keeps the store it parsed from a CA file for the multi handle, but only when no CA
  // folder is searched beside the file; the system's file holds the same roots.
  char* ca_file = nullptr;
  if (quick_exit && curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, -1L) == CURLE_OK &&
      curl_easy_getinfo(h, CURLINFO_CAINFO, &ca_file) == CURLE_OK && ca_file != nullptr) {
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
#endif
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  // Plain http goes to this computer only, so never to a proxy; https goes through the proxy that
  // the environment names, which tunnels TLS end to end.
  ResolveList resolved;
  if (plain_http) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  if (!quick_exit) {
    // libcurl would wait for its own look-up at the clean-up: look the names up here instead.
    std::string proxy;
    if (!plain_http) {
      proxy = https_proxy_from_env(url_part(parsed.get(), CURLUPART_HOST));
      curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    }
    auto list = resolve_by_deadline(names_to_resolve(parsed.get(), proxy), start + request.limit);
    if (!list) {
      transfer.timed_out = true;
      throw transport_failure(CURLE_OK, transfer, request.limit, address);
    }
    resolved = std::move(*list);
    if (resolved) curl_easy_setopt(h, CURLOPT_RESOLVE, resolved.get());
  }

  std::string cookie;
  if (request.cookie) {
    cookie = request.cookie->first + '=' + request.cookie->second;
    curl_easy_setopt(h, CURLOPT_COOKIE, cookie.c_str());
  }
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  if (request.method == "POST") {
    static const std::string no_body;
    const std::string& body = request.json_body ? *request.json_body : no_body;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (request.json_body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) throw std::bad_alloc();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  }

  CURLcode code = CURLE_OK;
  bool finished = false;
  {
    // Requests never overlap in this program; should one do so, it goes on a multi handle of its
    // own and parses the trust store again.
    std::unique_lock lock(g_shared_mutex, std::try_to_lock);
    std::unique_ptr<CURLM, MultiDeleter> own;
    CURLM* multi = nullptr;
    if (lock.owns_lock()) {
      if (g_shared_multi == nullptr) g_shared_multi = curl_multi_init();
      multi = g_shared_multi;
    } else {
      own.reset(curl_multi_init());
      multi = own.get();
    }
    if (multi == nullptr) throw std::bad_alloc();
    finished = run_transfer(multi, h, transfer, request.limit, start, code);
  }
  if (!finished) transfer.timed_out = true;
  if (!finished || code != CURLE_OK)
    throw transport_failure(code, transfer, request.limit, address);
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  response.address = address;
  return response;
}

void raise_for_status(const HttpResponse& response) {
  if (response.status >= 400 && response.status <= 599) {
    throw HttpStatusError(response.status, response.address);
  }
}

nlohmann::json parse_json_object(const HttpResponse& response) {
  if (nested_too_deep(response.body)) throw JsonAnswerError(response.address);
  nlohmann::json document = nlohmann::json::parse(response.body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw JsonAnswerError(response.address);
  return document;
}

}  // namespace olvaro
