#include "server/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "state/app_dir.h"

namespace olvaro {
namespace {

using Clock = std::chrono::steady_clock;

// A body announced larger than this is still received, only not reserved in one piece up front.
constexpr curl_off_t MAX_RESERVE = curl_off_t{512} * 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* handle = nullptr;
  std::chrono::milliseconds limit{};
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  bool reserved = false;
  bool too_large = false;
  bool timed_out = false;
  curl_off_t uploaded = 0;
  Clock::time_point last_data = Clock::now();
  std::string body;
  std::exception_ptr error;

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
  try {
    if (!transfer.reserved) {
      transfer.reserved = true;
      curl_off_t length = -1;
      curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (transfer.max_bytes != 0 && length > 0 &&
          static_cast<std::size_t>(length) > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
      }
      if (length > 0)
        transfer.body.reserve(static_cast<std::size_t>(std::min(length, MAX_RESERVE)));
    }
    transfer.body.append(data, n);
  } catch (...) {
    transfer.error = std::current_exception();
    return 0;
  }
  return n;
}

// Aborts the transfer once no data has come for the limit. The connection phase before it is
// bounded by CURLOPT_CONNECTTIMEOUT_MS instead.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0 || uploaded != transfer.uploaded) {
    transfer.uploaded = uploaded;
    transfer.last_data = now;
    return 0;
  }
  if (now - transfer.last_data > transfer.limit) {
    transfer.timed_out = true;
    return 1;
  }
  return 0;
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
                                 const std::string& address) {
  using Kind = TransportError::Kind;
  if (transfer.too_large) {
    return {Kind::too_large, "Die Antwort des Servers ist zu gross: " + address};
  }
  if (transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT) {
    return {Kind::timeout, "Zeitueberschreitung: der Server hat " + duration_text(transfer.limit) +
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
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
      code == CURLE_GOT_NOTHING) {
    return {Kind::interrupted, "Die Verbindung zum Server ist abgebrochen: " + address};
  }
  if (code == CURLE_WEIRD_SERVER_REPLY) {
    return {Kind::interrupted, "Der Server hat keine gueltige HTTP-Antwort gesendet: " + address};
  }
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return {Kind::bad_address, "Die Server-Adresse ist ungueltig: " + address};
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
    throw TransportError(
        Kind::bad_address,
        "Die Server-Adresse nennt ein nicht unterstuetztes Schema (nur https): " + address);
  }
  if (scheme == "http" && !is_loopback_host(host)) {
    throw TransportError(Kind::insecure, "Unverschluesselte Verbindung abgelehnt: fuer den Host " +
                                             host + " ist nur https erlaubt: " + address);
  }
  return parsed;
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
  const std::string address = SERVER + request.path;
  const std::string url =
      request.query.empty() ? address : address + '?' + form_encode(request.query);
  const auto parsed = checked_url(url, address);

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw std::bad_alloc();
  CURL* const h = handle.get();
  Transfer transfer;
  transfer.handle = h;
  transfer.limit = request.limit;
  transfer.max_bytes = request.max_answer_bytes;

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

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

  const CURLcode code = curl_easy_perform(h);
  if (transfer.error) std::rethrow_exception(transfer.error);
  if (code != CURLE_OK) throw transport_failure(code, transfer, address);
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
  nlohmann::json document = nlohmann::json::parse(response.body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw JsonAnswerError(response.address);
  return document;
}

}  // namespace olvaro
