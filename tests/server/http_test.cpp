#include "server/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "request.h"
#include "service_fixture.h"
#include "state/app_dir.h"
#include "state/build_settings.h"
#include "state/descriptor.h"
#include "system_settings_stand_in.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using test::canned;
using Behaviour = devservice::CannedAnswer::Behaviour;
using Kind = TransportError::Kind;
using test::get;
using test::transport_failure_of;

constexpr auto SHORT_LIMIT = 300ms;                    // for silences that must end the request
constexpr std::chrono::milliseconds WIDE_LIMIT = 30s;  // for failures that come at once

TEST(HttpClient, RedirectsAndClientAndServerErrorStatusesFail) {
  for (const long status : {100L, 200L, 204L, 299L, 600L}) {
    EXPECT_NO_THROW(raise_for_status({status, "", "https://x/p", ""})) << status;
  }
  const std::string later =
      std::string("Bitte versuche es später erneut. Bleibt der Fehler bestehen, schreib an ") +
      OLVARO_SUPPORT_EMAIL + ".";
  for (const long status : {300L, 302L, 399L, 400L, 401L, 404L, 500L, 599L}) {
    try {
      raise_for_status({status, "", "https://host.example/api/p", "https://anders.example/neu"});
      ADD_FAILURE() << status;
    } catch (const HttpStatusError& error) {
      EXPECT_EQ(error.status(), status);
      const std::string what = status < 400   ? "Der Server hat die Anfrage an eine andere "
                                                "Adresse umgeleitet. "
                               : status < 500 ? "Der Server hat die Anfrage abgelehnt. "
                                              : "Der Server hat einen Fehler gemeldet. ";
      EXPECT_EQ(error.what(), what + later +
                                  "\nDetails: Server https://host.example, HTTP-Status " +
                                  std::to_string(status) +
                                  (status < 400 ? ", umgeleitet nach https://anders.example" : ""));
    }
  }
}

TEST(HttpClient, FormEncodingKeepsOrderAndEscapesEverythingElse) {
  EXPECT_EQ(form_encode({{"device_session", "a b&c=d/\xC3\xA4+~"}, {"platform", "mac"}}),
            "device_session=a+b%26c%3Dd%2F%C3%A4%2B%7E&platform=mac");
  EXPECT_EQ(form_encode({{"k", "AZaz09*-._"}}), "k=AZaz09*-._");
}

TEST(HttpClient, FormEncodingEscapesEveryNonAsciiByteWhateverTheLocale) {
  // The interface sets the locale from the environment; in a Latin-1 locale bytes above 0x7F are
  // letters to <cctype>. macOS carries such a locale; elsewhere it is made for the test in a
  // folder of its own.
#if defined(__APPLE__)
  const char* latin1 = "de_DE.ISO8859-1";
#else
  namespace fs = std::filesystem;
  const char* latin1 = "de_DE.ISO-8859-1";
  const fs::path locales =
      fs::temp_directory_path() / ("olvaro-locale-" + std::to_string(getpid()));
  fs::create_directories(locales);
  const std::string make =
      "localedef -i de_DE -f ISO-8859-1 '" + (locales / latin1).string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  ::setenv("LOCPATH", locales.c_str(), 1);
#endif
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, latin1), nullptr);
  ASSERT_TRUE(std::isalnum(0xE4));
  const std::string encoded = form_encode({{"k", "\xC3\xA4\xE4\xFF"}});
  std::setlocale(LC_CTYPE, saved.c_str());
#if !defined(__APPLE__)
  ::unsetenv("LOCPATH");
  fs::remove_all(locales);
#endif
  EXPECT_EQ(encoded, "k=%C3%A4%E4%FF");
}

TEST(HttpClient, LoopbackHosts) {
  for (const char* host : {"127.0.0.1", "127.255.1.2", "localhost", "LocalHost", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "10.0.0.1", "example.com", "localhost.example.com",
                           "127.0.0.1.example.com", "[::2]", "[::ffff:10.0.0.1]", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

class HttpTest : public test::ServiceTest {};

TEST_F(HttpTest, AnswerOfEveryStatusIsReturnedWithItsBody) {
  service->set_answer("/p", canned(500, std::string("x\0y", 3)));
  const HttpResponse response = http_request(get("/p"));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, std::string("x\0y", 3));
  EXPECT_EQ(response.address, SERVER + "/p");
}

TEST_F(HttpTest, AddressIsServerFollowedByThePathUnchanged) {
  http_request(get("/a/../b//c"));
  use_server(service->address() + "/");
  http_request(get("/api/desktop/version"));
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/a/../b//c");
  EXPECT_EQ(requests[1].target, "//api/desktop/version");
}

TEST_F(HttpTest, QueryCookieAndJsonBodyAreSentAsGiven) {
  HttpRequest request = get("/p");
  request.method = "POST";
  request.query = {{"device_session", "a b&c"}, {"platform", "mac"}};
  request.cookie = {{"token", "t-1"}};
  request.json_body = "{\"name\":\"J\xC3\xB6rg\"}";
  http_request(request);
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/p?device_session=a+b%26c&platform=mac");
  EXPECT_EQ(requests[0].params.find("device_session")->second, "a b&c");
  EXPECT_EQ(requests[0].cookie, "token=t-1");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, "{\"name\":\"J\xC3\xB6rg\"}");
}

TEST_F(HttpTest, CookiesThatTheServerSetsAreNotKept) {
  auto answer = canned(200, "{}");
  answer.headers = {{"Set-Cookie", "token=from-server; Path=/"}};
  service->set_answer("/p", answer);
  http_request(get("/p"));
  http_request(get("/p"));
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].cookie, "");
}

TEST_F(HttpTest, AnswerThatKeepsArrivingIsNeverCutOff) {
  // One byte every two thirds of the limit: each silence is shorter than the limit by a second,
  // the whole answer takes longer.
  constexpr auto LIMIT = 3s;
  auto answer = canned(200, "abc", Behaviour::drip);
  answer.interval = LIMIT * 2 / 3;
  service->set_answer("/p", answer);
  EXPECT_EQ(http_request(get("/p", LIMIT)).body, "abc");
}

// A listener on 127.0.0.1 whose connections the kernel accepts, while nobody ever answers the TLS
// greeting; its address.
std::string unanswered_listener(Descriptor& kept) {
  kept.reset(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (kept.get() < 0 || ::bind(kept.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(kept.get(), 4) != 0 ||
      ::getsockname(kept.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "listener");
  }
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// What the server does, and the failure kind that a request to it ends in.
struct ServerFault {
  const char* name;
  // Sets the service up, or opens a listener of its own in kept and gives its address.
  std::function<std::optional<std::string>(devservice::Service& service, Descriptor& kept)> arrange;
  Kind kind;
  // A silence ends the request at a short limit; any other failure comes well within the wide one.
  std::chrono::milliseconds limit;
};

void PrintTo(const ServerFault& row, std::ostream* out) {
  *out << row.name;
}

class ServerFaultTest : public test::ServiceTest,
                        public testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaultTest, EndsInItsKindNamingTheServerWithoutPathOrQuery) {
  Descriptor kept;
  if (const auto server = GetParam().arrange(*service, kept)) use_server(*server);
  HttpRequest request = get("/p", GetParam().limit);
  request.query = {{"q", "hidden-value"}};
  const TransportError error = transport_failure_of(request);
  EXPECT_EQ(error.kind(), GetParam().kind);
  const std::string text = error.what();
  EXPECT_NE(text.find("\nDetails: Server " + SERVER), std::string::npos) << text;
  EXPECT_EQ(text.find(SERVER + "/p"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden-value"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFaultTest,
    testing::Values(ServerFault{"SilentLongerThanTheLimit",
                                [](devservice::Service& service, Descriptor&) {
                                  service.set_answer("/p", canned(200, "{}", Behaviour::silent));
                                  return std::optional<std::string>();
                                },
                                Kind::timeout, SHORT_LIMIT},
                    ServerFault{"SilentAfterPartOfTheAnswer",
                                [](devservice::Service& service, Descriptor&) {
                                  auto answer = canned(200, "ab", Behaviour::drip);
                                  answer.interval = 5s;
                                  service.set_answer("/p", answer);
                                  return std::optional<std::string>();
                                },
                                Kind::timeout, SHORT_LIMIT},
                    ServerFault{"CutsTheConnection",
                                [](devservice::Service& service, Descriptor&) {
                                  service.set_answer("/p",
                                                     canned(200, "{\"version\"", Behaviour::cut));
                                  return std::optional<std::string>();
                                },
                                Kind::interrupted, WIDE_LIMIT},
                    ServerFault{"NoneListening",
                                [](devservice::Service& service, Descriptor&) {
                                  service.stop();
                                  return std::optional<std::string>();
                                },
                                Kind::connect, WIDE_LIMIT},
                    ServerFault{"NeverAnswersTheTlsHandshake",
                                [](devservice::Service&, Descriptor& kept) {
                                  return std::optional<std::string>(unanswered_listener(kept));
                                },
                                Kind::timeout, SHORT_LIMIT}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HttpTest, AnswerBeyondTheBoundFails) {
  constexpr std::size_t BOUND = 1024 * 1024;
  HttpRequest request = get("/p");
  request.max_answer_bytes = BOUND;

  service->set_answer("/p", canned(200, std::string(BOUND - 1024, 'x')));
  EXPECT_EQ(http_request(request).body.size(), BOUND - 1024);

  service->set_answer("/p", canned(200, std::string(2 * BOUND, 'x')));
  EXPECT_EQ(transport_failure_of(request).kind(), Kind::too_large);

  service->set_answer("/p", canned(200, std::string(4096, 'x'), Behaviour::endless));
  EXPECT_EQ(transport_failure_of(request).kind(), Kind::too_large);
}

TEST_F(HttpTest, PlainHttpIsRefusedForEveryHostButThisComputer) {
  for (const char* server :
       {"http://example.com", "http://10.1.2.3:8080", "HTTP://Example.com",
        "http://localhost.example.com", "http://127.0.0.1.example.com", "http://[2001:db8::1]"}) {
    use_server(server);
    const TransportError error = transport_failure_of(get("/api/desktop/login"));
    EXPECT_EQ(error.kind(), Kind::insecure) << server;
    EXPECT_EQ(std::string(error.what())
                  .rfind("Eine unverschlüsselte Verbindung ist nur zu diesem "
                         "Computer erlaubt. Bitte verwende eine Adresse mit "
                         "https://.\nDetails: Server ",
                         0),
              0u)
        << error.what();
  }
  const std::string port = service->address().substr(service->address().rfind(':') + 1);
  use_server("http://localhost:" + port);
  EXPECT_EQ(http_request(get("/api/desktop/version")).status, 200);
  for (const std::string& server : {"http://127.0.0.2:" + port, "http://[::1]:" + port}) {
    use_server(server);
    EXPECT_EQ(transport_failure_of(get("/p")).kind(), Kind::connect) << server;
  }
}

TEST_F(HttpTest, AddressWithoutSchemeAndHostOrWithAnotherSchemeIsRefused) {
  const std::string port = service->address().substr(service->address().rfind(':') + 1);
  struct Row {
    std::string server;
    std::string detail;  // the address as the text's detail names it
  };
  for (const Row& row : {
           Row{"", "Adresse \u201E\u201C ohne Schema und Host"},
           Row{"127.0.0.1:" + port,
               "Adresse \u201E127.0.0.1:" + port + "\u201C ohne Schema und Host"},
           Row{"//127.0.0.1:" + port,
               "Adresse \u201E//127.0.0.1:" + port + "\u201C ohne Schema und Host"},
           Row{"ftp://127.0.0.1:" + port, "Adresse ftp://127.0.0.1:" + port + ", erlaubt sind"},
           Row{"file://", "Adresse file://, erlaubt sind"},
       }) {
    use_server(row.server);
    const TransportError error = transport_failure_of(get("/api/desktop/login"));
    EXPECT_EQ(error.kind(), Kind::bad_address) << row.server;
    EXPECT_NE(std::string(error.what()).find("\nDetails: " + row.detail), std::string::npos)
        << error.what();
    // http to this computer is allowed too, so no text may claim "only https".
    EXPECT_EQ(std::string(error.what()).find("(nur https)"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(service->requests().empty());
}

struct TlsCase {
  const char* name;
  std::filesystem::path test::TestCerts::*cert;
  std::filesystem::path test::TestCerts::*key;
  bool trust_test_ca;
  bool accepted;
};

void PrintTo(const TlsCase& row, std::ostream* out) {
  *out << row.name;
}

class TlsTest : public test::TempHome, public testing::WithParamInterface<TlsCase> {};

TEST_P(TlsTest, CertificateAndHostNameAreVerified) {
  const test::TestCerts& certs = test::test_certs();
  devservice::Service service(test::test_config());
  service.start(0, devservice::Tls{certs.*GetParam().cert, certs.*GetParam().key});
  use_server(service.address());
  if (GetParam().trust_test_ca) test::trust_test_ca();
  const HttpRequest request = get("/api/desktop/version");
  if (GetParam().accepted) {
    EXPECT_EQ(http_request(request).status, 200);
  } else {
    EXPECT_EQ(transport_failure_of(request).kind(), Kind::tls);
    EXPECT_TRUE(service.requests().empty());
  }
}

using Certs = test::TestCerts;
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsTest,
    testing::Values(
        TlsCase{"SignedByTrustedCa", &Certs::good_cert, &Certs::good_key, true, true},
        TlsCase{"SignedByCaUnknownToTheSystem", &Certs::good_cert, &Certs::good_key, false, false},
        TlsCase{"SelfSigned", &Certs::self_cert, &Certs::self_key, false, false},
        TlsCase{"SelfSignedBesideTrustedCa", &Certs::self_cert, &Certs::self_key, true, false},
        TlsCase{"ForAnotherHostName", &Certs::other_cert, &Certs::other_key, true, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
