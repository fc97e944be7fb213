// The failure texts of a transfer, without any network: for each way libcurl ends, with or
// without a proxy, the party the text blames.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "german_text.h"
#include "server/client/transport_error.h"
#include "state/build_settings.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using Kind = TransportError::Kind;
using Pending = FailureScene::Pending;

constexpr const char* ADDRESS = "https://dienst.olvaro.test/api/download/my";
constexpr const char* PROXY = "proxy.olvaro.test:3128";
// OpenSSL's verification results.
constexpr long UNTRUSTED = 20;  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
constexpr long NOT_YET_VALID = 9;
constexpr long EXPIRED = 10;

struct FailureRow {
  const char* name;
  CURLcode code;
  const char* scheme;  // of the proxy; "" for none
  long proxy_status;
  long proxy_verify_result;
  long verify_result;
  Pending pending;
  Kind kind;
  const char* first_line;   // what happened and what to do
  const char* code_detail;  // the end of the detail line
};

void PrintTo(const FailureRow& row, std::ostream* out) {
  *out << row.name;
}

std::string support(const std::string& before) {
  return before + OLVARO_SUPPORT_EMAIL + ".";
}

const std::string LATER =
    support("Bitte versuche es später erneut. Bleibt der Fehler bestehen, schreib an ");

class FailureTextTest : public testing::TestWithParam<FailureRow> {};

// Each text says what happened and what to do, then on its own line the detail: the server's
// address without path or query, the proxy where one carried the request, and the code.
TEST_P(FailureTextTest, SaysWhatHappenedAndWhatToDoThenTheDetail) {
  const FailureRow& row = GetParam();
  const bool proxied = *row.scheme != '\0';
  FailureScene scene{60s, ADDRESS, proxied ? PROXY : "", row.scheme};
  scene.proxy_status = row.proxy_status;
  scene.proxy_verify_result = row.proxy_verify_result;
  scene.verify_result = row.verify_result;
  scene.pending = row.pending;
  scene.whole_limit = 6s;
  Transfer transfer;
  transfer.timed_out = row.code == CURLE_OPERATION_TIMEDOUT;
  const TransportError error = transport_failure(row.code, transfer, scene);
  const std::string text = error.what();
  EXPECT_EQ(error.kind(), row.kind) << text;
  EXPECT_EQ(text, std::string(row.first_line) + "\nDetails: Server https://dienst.olvaro.test" +
                      (proxied ? ", Proxy proxy.olvaro.test:3128" : "") + row.code_detail);
  EXPECT_EQ(test::misspelt_word(text), "") << text;
}

constexpr auto ANSWER = Pending::answer;
constexpr const char* CHECK_CONNECTION =
    "Bitte prüfe deine Internetverbindung und versuche es erneut.";
constexpr const char* CHECK_PROXY = "Bitte prüfe die Proxy-Einstellungen und versuche es erneut.";
constexpr const char* CHECK_CLOCK =
    "Bitte prüfe, ob Datum und Uhrzeit dieses Computers stimmen, und versuche es erneut.";

std::string untrusted(const std::string& party) {
  return support("Die Identität " + party +
                 " ließ sich nicht bestätigen: Sein Zertifikat ist nicht vertrauenswürdig oder "
                 "gehört zu einer anderen Adresse. Bitte prüfe Datum und Uhrzeit dieses Computers "
                 "und die Proxy-Einstellungen. Bleibt der Fehler bestehen, schreib an ");
}

// The rows' texts, made once: the table refers to them.
const std::string TIMEOUT =
    std::string("Zeitüberschreitung: Der Server hat 60 Sekunden lang nicht geantwortet. ") +
    CHECK_CONNECTION;
const std::string UNTRUSTED_SERVER = untrusted("des Servers");
const std::string UNTRUSTED_PROXY = untrusted("des Proxy-Servers");
const std::string NO_ROOTS = support(
    "Die Identität des Servers ließ sich nicht bestätigen, weil auf diesem Computer keine "
    "vertrauenswürdigen Zertifikate lesbar sind. Bitte schreib an ");
const std::string SERVER_CLOSED =
    std::string("Die Verbindung zum Server ist abgebrochen. ") + CHECK_CONNECTION;
const std::string PROXY_CLOSED =
    std::string("Die Verbindung zum Proxy-Server ist abgebrochen. ") + CHECK_PROXY;
const std::string BAD_ANSWER = "Die Antwort des Servers war unverständlich. " + LATER;
const std::string EXPIRED_SERVER =
    std::string("Das Zertifikat des Servers ist abgelaufen. ") + CHECK_CLOCK;

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTextTest,
    testing::Values(
        // No proxy.
        FailureRow{"Timeout", CURLE_OPERATION_TIMEDOUT, "", 0, 0, 0, ANSWER, Kind::timeout,
                   TIMEOUT.c_str(), ""},
        FailureRow{"LookUpPastTheLimit", CURLE_OPERATION_TIMEDOUT, "", 0, 0, 0,
                   Pending::server_name, Kind::timeout,
                   "Zeitüberschreitung: Der Server ließ sich nicht innerhalb von 60 Sekunden "
                   "finden. Bitte prüfe deine Internetverbindung und versuche es erneut.",
                   ""},
        FailureRow{"WholeAnswerPastItsBound", CURLE_OPERATION_TIMEDOUT, "", 0, 0, 0,
                   Pending::whole_answer, Kind::timeout,
                   "Zeitüberschreitung: Die Antwort des Servers ist nicht innerhalb von 6 "
                   "Sekunden vollständig angekommen. Bitte prüfe deine Internetverbindung und "
                   "versuche es erneut.",
                   ""},
        FailureRow{"NameUnknown", CURLE_COULDNT_RESOLVE_HOST, "", 0, 0, 0, ANSWER, Kind::resolve,
                   "Der Server wurde nicht gefunden. Bitte prüfe deine Internetverbindung und "
                   "versuche es erneut.",
                   ", libcurl-Code 6"},
        FailureRow{"Refused", CURLE_COULDNT_CONNECT, "", 0, 0, 0, ANSWER, Kind::connect,
                   "Keine Verbindung zum Server möglich. Bitte prüfe deine Internetverbindung "
                   "und versuche es erneut.",
                   ", libcurl-Code 7"},
        FailureRow{"Untrusted", CURLE_PEER_FAILED_VERIFICATION, "", 0, 0, UNTRUSTED, ANSWER,
                   Kind::tls, UNTRUSTED_SERVER.c_str(), ", libcurl-Code 60, Prüfergebnis 20"},
        FailureRow{"Expired", CURLE_PEER_FAILED_VERIFICATION, "", 0, 0, EXPIRED, ANSWER, Kind::tls,
                   EXPIRED_SERVER.c_str(), ", libcurl-Code 60, Prüfergebnis 10"},
        FailureRow{"NotYetValid", CURLE_PEER_FAILED_VERIFICATION, "", 0, 0, NOT_YET_VALID, ANSWER,
                   Kind::tls,
                   "Das Zertifikat des Servers ist noch nicht gültig. Bitte prüfe, ob Datum und "
                   "Uhrzeit dieses Computers stimmen, und versuche es erneut.",
                   ", libcurl-Code 60, Prüfergebnis 9"},
        FailureRow{"NoRootReadable", CURLE_SSL_CACERT_BADFILE, "", 0, 0, 0, ANSWER, Kind::tls,
                   NO_ROOTS.c_str(), ", libcurl-Code 77"},
        FailureRow{"Closed", CURLE_RECV_ERROR, "", 0, 0, 0, ANSWER, Kind::interrupted,
                   SERVER_CLOSED.c_str(), ", libcurl-Code 56"},
        FailureRow{"AnsweredNoHttp", CURLE_WEIRD_SERVER_REPLY, "", 0, 0, 0, ANSWER,
                   Kind::bad_answer, BAD_ANSWER.c_str(), ", libcurl-Code 8"},
        FailureRow{"Other", CURLE_FILESIZE_EXCEEDED, "", 0, 0, 0, ANSWER, Kind::other,
                   "Die Übertragung ist fehlgeschlagen. Bitte prüfe deine Internetverbindung und "
                   "versuche es erneut.",
                   ", libcurl-Code 63"},
        // An HTTP(S) proxy before it has answered the tunnel request.
        FailureRow{"ProxySilent", CURLE_OPERATION_TIMEDOUT, "https", 0, 0, 0, ANSWER, Kind::timeout,
                   "Zeitüberschreitung: Der Proxy-Server hat 60 Sekunden lang nicht geantwortet. "
                   "Bitte prüfe die Proxy-Einstellungen und versuche es erneut.",
                   ""},
        FailureRow{"ProxyNamePastTheLimit", CURLE_OPERATION_TIMEDOUT, "http", 0, 0, 0,
                   Pending::proxy_name, Kind::timeout,
                   "Zeitüberschreitung: Der Proxy-Server ließ sich nicht innerhalb von 60 "
                   "Sekunden finden. Bitte prüfe die Proxy-Einstellungen und versuche es erneut.",
                   ""},
        FailureRow{"ProxyCertificateUntrusted", CURLE_PEER_FAILED_VERIFICATION, "https", 0,
                   UNTRUSTED, 0, ANSWER, Kind::tls, UNTRUSTED_PROXY.c_str(),
                   ", libcurl-Code 60, Prüfergebnis 20"},
        FailureRow{"ProxyCertificateExpired", CURLE_PEER_FAILED_VERIFICATION, "https", 0, EXPIRED,
                   0, ANSWER, Kind::tls,
                   "Das Zertifikat des Proxy-Servers ist abgelaufen. Bitte prüfe, ob Datum und "
                   "Uhrzeit dieses Computers stimmen, und versuche es erneut.",
                   ", libcurl-Code 60, Prüfergebnis 10"},
        FailureRow{"ProxyHandshake", CURLE_SSL_CONNECT_ERROR, "https", 0, 0, 0, ANSWER, Kind::tls,
                   "Die sichere Verbindung zum Proxy-Server ist fehlgeschlagen. Bitte prüfe deine "
                   "Internetverbindung und die Proxy-Einstellungen und versuche es erneut.",
                   ", libcurl-Code 35"},
        FailureRow{"ProxyClosed", CURLE_RECV_ERROR, "http", 0, 0, 0, ANSWER, Kind::interrupted,
                   PROXY_CLOSED.c_str(), ", libcurl-Code 56"},
        FailureRow{"ProxyGaveNothing", CURLE_GOT_NOTHING, "http", 0, 0, 0, ANSWER,
                   Kind::interrupted, PROXY_CLOSED.c_str(), ", libcurl-Code 52"},
        FailureRow{"ProxyAnsweredNoHttp", CURLE_WEIRD_SERVER_REPLY, "http", 0, 0, 0, ANSWER,
                   Kind::bad_answer,
                   "Die Antwort des Proxy-Servers war unverständlich. Bitte prüfe die "
                   "Proxy-Einstellungen und versuche es erneut.",
                   ", libcurl-Code 8"},
        FailureRow{"ProxyRefused", CURLE_COULDNT_CONNECT, "http", 0, 0, 0, ANSWER, Kind::connect,
                   "Keine Verbindung zum Proxy-Server möglich. Bitte prüfe die "
                   "Proxy-Einstellungen und versuche es erneut.",
                   ", libcurl-Code 7"},
        FailureRow{"ProxyNameUnknown", CURLE_COULDNT_RESOLVE_PROXY, "http", 0, 0, 0, ANSWER,
                   Kind::resolve,
                   "Der Proxy-Server wurde nicht gefunden. Bitte prüfe die Proxy-Einstellungen "
                   "und versuche es erneut.",
                   ", libcurl-Code 5"},
        FailureRow{"ProxyWantsCredentials", CURLE_RECV_ERROR, "http", 407, 0, 0, ANSWER,
                   Kind::proxy,
                   "Der Proxy-Server verlangt eine Anmeldung, die GetOlvaro nicht geben kann. "
                   "Bitte prüfe die Proxy-Einstellungen oder frage, wer dein Netzwerk betreut.",
                   ", Status 407"},
        FailureRow{"ProxyRefusedTheServer", CURLE_RECV_ERROR, "http", 403, 0, 0, ANSWER,
                   Kind::proxy,
                   "Der Proxy-Server hat die Verbindung zum Server abgelehnt. Bitte prüfe die "
                   "Proxy-Einstellungen oder frage, wer dein Netzwerk betreut.",
                   ", Status 403"},
        // Once the tunnel stands, the server.
        FailureRow{"ServerSilentBehindProxy", CURLE_OPERATION_TIMEDOUT, "https", 200, 0, 0, ANSWER,
                   Kind::timeout, TIMEOUT.c_str(), ""},
        FailureRow{"ServerUntrustedBehindProxy", CURLE_PEER_FAILED_VERIFICATION, "https", 200, 0,
                   UNTRUSTED, ANSWER, Kind::tls, UNTRUSTED_SERVER.c_str(),
                   ", libcurl-Code 60, Prüfergebnis 20"},
        FailureRow{"ServerExpiredBehindProxy", CURLE_PEER_FAILED_VERIFICATION, "http", 200, 0,
                   EXPIRED, ANSWER, Kind::tls, EXPIRED_SERVER.c_str(),
                   ", libcurl-Code 60, Prüfergebnis 10"},
        FailureRow{"ServerClosedBehindProxy", CURLE_RECV_ERROR, "http", 200, 0, 0, ANSWER,
                   Kind::interrupted, SERVER_CLOSED.c_str(), ", libcurl-Code 56"},
        // A SOCKS proxy: its handshake, then the server.
        FailureRow{"SocksHandshake", CURLE_PROXY, "socks5h", 0, 0, 0, ANSWER, Kind::proxy,
                   "Der Proxy-Server hat keine Verbindung zum Server aufgebaut. Bitte prüfe die "
                   "Proxy-Einstellungen und versuche es erneut.",
                   ", libcurl-Code 97"},
        FailureRow{"SocksRefused", CURLE_COULDNT_CONNECT, "socks5", 0, 0, 0, ANSWER, Kind::connect,
                   "Keine Verbindung zum Proxy-Server möglich. Bitte prüfe die "
                   "Proxy-Einstellungen und versuche es erneut.",
                   ", libcurl-Code 7"},
        FailureRow{"ServerUntrustedBehindSocks", CURLE_PEER_FAILED_VERIFICATION, "socks5h", 0, 0,
                   UNTRUSTED, ANSWER, Kind::tls, UNTRUSTED_SERVER.c_str(),
                   ", libcurl-Code 60, Prüfergebnis 20"},
        FailureRow{"ServerClosedBehindSocks", CURLE_RECV_ERROR, "socks4", 0, 0, 0, ANSWER,
                   Kind::interrupted, SERVER_CLOSED.c_str(), ", libcurl-Code 56"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
