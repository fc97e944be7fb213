#include "server/client/transport_error.h"

#include <memory>

#include "state/build_settings.h"

namespace olvaro {
namespace {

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

// A SOCKS (or HAProxy) handshake that failed; libcurl before 7.73 has no code of its own for it.
bool is_proxy_handshake(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x074900
  return code == CURLE_PROXY;
#else
  (void)code;
  return false;
#endif
}

constexpr const char* CHECK_CONNECTION =
    "Bitte prüfe deine Internetverbindung und versuche es erneut.";
constexpr const char* CHECK_PROXY = "Bitte prüfe die Proxy-Einstellungen und versuche es erneut.";
constexpr const char* CHECK_CLOCK =
    "Bitte prüfe, ob Datum und Uhrzeit dieses Computers stimmen, und versuche es erneut.";
constexpr const char* ASK_THE_NETWORK =
    "Bitte prüfe die Proxy-Einstellungen oder frage, wer dein Netzwerk betreut.";

std::string later_or_support() {
  return std::string("Bitte versuche es später erneut. Bleibt der Fehler bestehen, schreib an ") +
         OLVARO_SUPPORT_EMAIL + ".";
}

std::string status_text(long status, const std::string& address, const std::string& location) {
  const std::string code = "HTTP-Status " + std::to_string(status);
  if (status >= 300 && status <= 399) {
    return failure_text(
        "Der Server hat die Anfrage an eine andere Adresse umgeleitet. " + later_or_support(),
        "Server " + origin_of(address) + ", " + code +
            (location.empty() ? "" : ", umgeleitet nach " + origin_of(location)));
  }
  const std::string what = status >= 500 ? "Der Server hat einen Fehler gemeldet. "
                                         : "Der Server hat die Anfrage abgelehnt. ";
  return failure_text(what + later_or_support(), "Server " + origin_of(address) + ", " + code);
}

}  // namespace

HttpStatusError::HttpStatusError(long status, const std::string& address,
                                 const std::string& location)
    : std::runtime_error(status_text(status, address, location)), status_(status) {}

JsonAnswerError::JsonAnswerError(const std::string& address)
    : std::runtime_error(
          failure_text("Die Antwort des Servers war unverständlich. " + later_or_support(),
                       "Server " + origin_of(address) + ", kein gültiges JSON-Objekt")) {}

std::string origin_of(const std::string& address) {
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                               CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(parsed.get(), part, nullptr, 0);
  }
  curl_url_set(parsed.get(), CURLUPART_PATH, "/", 0);
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return {};
  }
  std::string origin(text);
  curl_free(text);
  if (origin.ends_with('/')) origin.pop_back();
  return origin;
}

std::string failure_text(const std::string& what, const std::string& detail) {
  return what + "\nDetails: " + detail;
}

std::string duration_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " Millisekunden";
  return ms == 1000 ? "1 Sekunde" : std::to_string(ms / 1000) + " Sekunden";
}

TransportError transport_failure(CURLcode code, const Transfer& transfer,
                                 const FailureScene& scene) {
  using Kind = TransportError::Kind;
  using Pending = FailureScene::Pending;
  const std::string server = "Server " + origin_of(scene.address);
  const std::string by_proxy = scene.proxy.empty() ? "" : ", Proxy " + scene.proxy;
  const std::string curl_code = ", libcurl-Code " + std::to_string(static_cast<int>(code));
  const auto failure = [&](Kind kind, const std::string& what, const std::string& more = "") {
    return TransportError(kind, failure_text(what, server + by_proxy + more));
  };
  const bool timed_out = transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT;
  if (transfer.out_of_memory) {
    return failure(Kind::out_of_memory,
                   "Die Antwort des Servers passt nicht in den Arbeitsspeicher dieses Computers. "
                   "Bitte schließe andere Programme und versuche es erneut.");
  }
  if (timed_out && scene.pending == Pending::server_name) {
    return failure(Kind::timeout, "Zeitüberschreitung: Der Server ließ sich nicht innerhalb von " +
                                      duration_text(scene.limit) + " finden. " + CHECK_CONNECTION);
  }
  if (timed_out && scene.pending == Pending::proxy_name) {
    return failure(Kind::timeout,
                   "Zeitüberschreitung: Der Proxy-Server ließ sich nicht innerhalb von " +
                       duration_text(scene.limit) + " finden. " + CHECK_PROXY);
  }
  if (timed_out && scene.pending == Pending::whole_answer) {
    return failure(Kind::timeout,
                   "Zeitüberschreitung: Die Antwort des Servers ist nicht innerhalb von " +
                       duration_text(scene.whole_limit) + " vollständig angekommen. " +
                       CHECK_CONNECTION);
  }
  // A proxy is the party that failed until the tunnel through it stands: an HTTP(S) proxy once it
  // has answered the tunnel request with success, a SOCKS proxy once its handshake is done.
  const bool socks = scene.proxy_scheme.starts_with("socks");
  const bool at_proxy =
      !scene.proxy.empty() && (socks ? is_proxy_handshake(code) || code == CURLE_COULDNT_CONNECT ||
                                           code == CURLE_COULDNT_RESOLVE_PROXY
                                     : scene.proxy_status < 200 || scene.proxy_status > 299);
  const std::string party = at_proxy ? "Proxy-Server" : "Server";
  const std::string of_party = at_proxy ? "des Proxy-Servers" : "des Servers";
  const std::string check = at_proxy ? CHECK_PROXY : CHECK_CONNECTION;
  if (timed_out) {
    return failure(Kind::timeout, "Zeitüberschreitung: Der " + party + " hat " +
                                      duration_text(scene.limit) + " lang nicht geantwortet. " +
                                      check);
  }
  if (at_proxy) {
    const std::string proxy_status = ", Status " + std::to_string(scene.proxy_status);
    if (scene.proxy_status == 407) {
      return failure(Kind::proxy,
                     std::string("Der Proxy-Server verlangt eine Anmeldung, die GetOlvaro nicht "
                                 "geben kann. ") +
                         ASK_THE_NETWORK,
                     proxy_status);
    }
    if (scene.proxy_status != 0) {
      return failure(Kind::proxy,
                     std::string("Der Proxy-Server hat die Verbindung zum Server abgelehnt. ") +
                         ASK_THE_NETWORK,
                     proxy_status);
    }
    if (is_proxy_handshake(code)) {
      return failure(
          Kind::proxy,
          std::string("Der Proxy-Server hat keine Verbindung zum Server aufgebaut. ") + CHECK_PROXY,
          curl_code);
    }
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY || (at_proxy && code == CURLE_COULDNT_RESOLVE_HOST)) {
    return failure(Kind::resolve,
                   std::string("Der Proxy-Server wurde nicht gefunden. ") + CHECK_PROXY, curl_code);
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST) {
    return failure(Kind::resolve,
                   std::string("Der Server wurde nicht gefunden. ") + CHECK_CONNECTION, curl_code);
  }
  if (code == CURLE_COULDNT_CONNECT) {
    return failure(Kind::connect, "Keine Verbindung zum " + party + " möglich. " + check,
                   curl_code);
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    const long verdict = at_proxy ? scene.proxy_verify_result : scene.verify_result;
    const std::string verified = curl_code + ", Prüfergebnis " + std::to_string(verdict);
    // OpenSSL's (and LibreSSL's) X509_V_ERR_CERT_NOT_YET_VALID and X509_V_ERR_CERT_HAS_EXPIRED.
    constexpr long NOT_YET_VALID = 9;
    constexpr long EXPIRED = 10;
    if (verdict == EXPIRED || verdict == NOT_YET_VALID) {
      return failure(Kind::tls,
                     "Das Zertifikat " + of_party + " ist " +
                         (verdict == EXPIRED ? "abgelaufen" : "noch nicht gültig") + ". " +
                         CHECK_CLOCK,
                     verified);
    }
    return failure(Kind::tls,
                   "Die Identität " + of_party +
                       " ließ sich nicht bestätigen: Sein Zertifikat ist nicht vertrauenswürdig "
                       "oder gehört zu einer anderen Adresse. Bitte prüfe Datum und Uhrzeit "
                       "dieses Computers und die Proxy-Einstellungen. Bleibt der Fehler bestehen, "
                       "schreib an " +
                       OLVARO_SUPPORT_EMAIL + ".",
                   verified);
  }
  if (code == CURLE_SSL_CACERT_BADFILE) {
    // Where the run's store could not be written, it holds no root at all.
    return failure(Kind::tls,
                   "Die Identität " + of_party +
                       " ließ sich nicht bestätigen, weil auf diesem Computer keine "
                       "vertrauenswürdigen Zertifikate lesbar sind. Bitte schreib an " +
                       OLVARO_SUPPORT_EMAIL + ".",
                   curl_code);
  }
  if (is_tls_failure(code)) {
    return failure(Kind::tls,
                   "Die sichere Verbindung zum " + party +
                       " ist fehlgeschlagen. Bitte prüfe deine Internetverbindung und die "
                       "Proxy-Einstellungen und versuche es erneut.",
                   curl_code);
  }
  // libcurl 8 reports a status line it cannot read as an empty reply, though the lines arrived.
  const bool answered = transfer.received > 0;
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
      (code == CURLE_GOT_NOTHING && !answered)) {
    return failure(Kind::interrupted, "Die Verbindung zum " + party + " ist abgebrochen. " + check,
                   curl_code);
  }
  // The address was checked before anything was sent, so these come from the answer.
  if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL ||
      code == CURLE_GOT_NOTHING || code == CURLE_URL_MALFORMAT ||
      code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM) {
    return failure(Kind::bad_answer,
                   "Die Antwort " + of_party + " war unverständlich. " +
                       (at_proxy ? std::string(CHECK_PROXY) : later_or_support()),
                   curl_code);
  }
  if (at_proxy) {
    return failure(
        Kind::proxy,
        std::string("Die Übertragung über den Proxy-Server ist fehlgeschlagen. ") + CHECK_PROXY,
        curl_code);
  }
  return failure(Kind::other,
                 std::string("Die Übertragung ist fehlgeschlagen. ") + CHECK_CONNECTION, curl_code);
}

AnswerTooLargeError too_large_failure(long status, const FailureScene& scene) {
  const std::string by_proxy = scene.proxy.empty() ? "" : ", Proxy " + scene.proxy;
  return {status,
          failure_text("Die Antwort des Servers ist größer als erwartet. " + later_or_support(),
                       "Server " + origin_of(scene.address) + by_proxy)};
}

}  // namespace olvaro
