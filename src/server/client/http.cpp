// One request to the web service: the handle set up from the request, sent once, and its answer;
// the status and JSON rules that every exchange shares.
#include "server/http.h"

#include <new>

#include "server/client/address.h"
#include "server/client/answer_buffer.h"
#include "server/client/name_lookup.h"
#include "server/client/proxy.h"
#include "server/client/tls.h"
#include "server/client/transfer.h"
#include "server/client/transport_error.h"
#include "server/system/libcurl.h"
#include "server/system/network_match.h"
#include "state/app_dir.h"
#include "state/build_settings.h"
#include "state/json_value.h"
#include "state/session.h"

namespace olvaro {
namespace {

using Clock = std::chrono::steady_clock;

// The address as a failure text may show it: without user information, query and fragment.
std::string shown_address(const char* address) {
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, address, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                               CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(parsed.get(), part, nullptr, 0);
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr)
    return {};
  std::string shown(text);
  curl_free(text);
  return shown;
}

}  // namespace

void http_global_init() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpResponse http_request(const HttpRequest& request) {
  using Kind = TransportError::Kind;
  const std::string address = SERVER + request.path;
  const std::string url =
      request.query.empty() ? address : address + '?' + form_encode(request.query);
  const auto parsed = checked_url(url, address);
  const bool plain_http = ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME)) == "http";
  if (request.cookie && !is_cookie_value(request.cookie->second)) {
    throw TransportError(
        Kind::bad_request,
        failure_text(std::string("Die gespeicherte Anmeldung ist beschädigt, deshalb wurde nichts "
                                 "gesendet. Bitte schreib an ") +
                         OLVARO_SUPPORT_EMAIL + ".",
                     "Server " + origin_of(address) + ", Sitzung kein gültiger Cookie-Wert"));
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
  bool quick_exit = false;
#if defined(OLVARO_HAVE_QUICK_EXIT)
  // The clean-up leaves a name look-up that is still running behind instead of waiting for it.
  quick_exit = curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
#endif
  verify_server(h, url_part(parsed.get(), CURLUPART_HOST));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  // Plain http goes to this computer only, so never to a proxy; https goes through the proxy that
  // the environment names, which tunnels TLS end to end.
  const Proxy proxy = proxy_for(parsed.get(), plain_http, address);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.address.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // The clock starts once the system's trust and proxy settings are read (at the run's first
  // request, in verify_server and proxy_for), so that a slow read takes nothing from the limit.
  const Clock::time_point start = Clock::now();
  FailureScene scene{request.limit, address, proxy.shown(), proxy.scheme};
  scene.whole_limit = request.whole_limit;
  const std::vector<Endpoint> names = names_to_resolve(parsed.get(), proxy);
  ResolveList resolved;
  if (!quick_exit) {
    // libcurl would wait for its own look-up at the clean-up: look the names up here instead.
    Endpoint late;
    const CURLcode looked_up = resolve_by_deadline(names, start + request.limit, resolved, late);
    if (looked_up == CURLE_OPERATION_TIMEDOUT) {
      scene.pending =
          late.proxy ? FailureScene::Pending::proxy_name : FailureScene::Pending::server_name;
    }
    if (looked_up != CURLE_OK) throw transport_failure(looked_up, transfer, scene);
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
  const Clock::time_point whole_deadline =
      request.whole_limit.count() > 0 ? start + request.whole_limit : Clock::time_point::max();
  const bool finished = perform_transfer(h, transfer, request.limit, start, whole_deadline, code);
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (transfer.too_large) {
    throw too_large_failure(response.status, scene);
  }
  if (!finished) transfer.timed_out = true;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &scene.proxy_status);
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &scene.verify_result);
  curl_easy_getinfo(h, CURLINFO_PROXY_SSL_VERIFYRESULT, &scene.proxy_verify_result);
  if (!finished || code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t looked_up = 0;
    curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME_T, &looked_up);
    if (Clock::now() >= whole_deadline) {
      scene.pending = FailureScene::Pending::whole_answer;
    } else if (quick_exit && looked_up == 0 && !names.empty()) {
      // The first name libcurl looks up is the proxy's, where one carries the request.
      scene.pending = names.front().proxy ? FailureScene::Pending::proxy_name
                                          : FailureScene::Pending::server_name;
    }
  }
  if (!finished || code != CURLE_OK) throw transport_failure(code, transfer, scene);
  response.body = std::move(transfer.body);
  response.address = address;
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    response.location = shown_address(location);
  }
  return response;
}

void raise_for_status(const HttpResponse& response) {
  if (response.status >= 300 && response.status <= 599) {
    throw HttpStatusError(response.status, response.address, response.location);
  }
}

nlohmann::json parse_json_object(const HttpResponse& response) {
  if (nested_too_deep(response.body)) throw JsonAnswerError(response.address);
  nlohmann::json document = parse_json(response.body);
  if (document.is_discarded() || !document.is_object()) throw JsonAnswerError(response.address);
  return document;
}

}  // namespace olvaro
