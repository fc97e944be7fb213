// The web service client behind a proxy: which requests the environment's proxy carries (the
// same no_proxy rules as libcurl's), which names are looked up then, and failure texts that
// name the proxy. These tests also run against the fallbacks for older libcurl versions.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "closed_port.h"
#include "raw_server.h"
#include "request.h"
#include "server/api.h"
#include "server/http.h"
#include "service_fixture.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using test::failure_of;
using test::get;
using test::RawServer;
using Kind = TransportError::Kind;

constexpr auto SHORT_LIMIT = 300ms;  // for waits that must fail
constexpr auto WIDE_LIMIT = 30s;     // for waits that must succeed, however busy the machine is

class ProxyTest : public test::ServiceTest {
 protected:
  void TearDown() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      test::set_env(name, std::nullopt);
    }
    ServiceTest::TearDown();
  }
  // A proxy that refuses every request.
  RawServer proxy{{{0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}, true};
};

TEST_F(ProxyTest, PlainHttpToThisComputerNeverGoesThroughAProxy) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
    test::set_env(name, proxy.address());
  }
  EXPECT_EQ(http_request(get("/api/desktop/version", WIDE_LIMIT)).status, 200);
  EXPECT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(ProxyTest, HttpsGoesThroughTheProxyThatTheEnvironmentNames) {
  for (const char* name : {"ALL_PROXY", "https_proxy"}) {
    test::set_env(name, proxy.address());
    const std::string target = "127.0.0.1:" + std::to_string(test::closed_port());
    use_server("https://" + target);
    EXPECT_TRUE(failure_of(get("/api/desktop/version", WIDE_LIMIT)));
    ASSERT_FALSE(proxy.requests().empty()) << name;
    EXPECT_EQ(proxy.requests().back().rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u)
        << proxy.requests().back();
    test::set_env(name, std::nullopt);
  }
}

#if defined(__linux__)  // a private mount namespace puts a hosts file of its own in place
struct NoProxyCase {
  const char* name;
  std::optional<std::string> no_proxy;  // the lower-case variable
  std::optional<std::string> NO_PROXY;  // the upper-case one
  const char* host;                     // of the web service's address
  bool proxied;
};

void PrintTo(const NoProxyCase& row, std::ostream* out) {
  *out << row.name;
}

class NoProxyTest : public test::TempHome, public testing::WithParamInterface<NoProxyCase> {};

// Names of this test's own (dienst.olvaro.test, olvaro.test) stand for this computer; no other
// name can be looked up here. Nobody listens on the port that the test bound and closed, so a
// request that goes straight fails at once.
TEST_P(NoProxyTest, ProxyCarriesEveryHostThatNoProxyDoesNotName) {
  const NoProxyCase& row = GetParam();
  const int port = test::closed_port();
  test::write_file(home / "hosts", "127.0.0.1 localhost dienst.olvaro.test olvaro.test\n");
  test::write_file(home / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  // The proxy runs in the child: a thread of the parent's could hold a sanitizer's allocator lock
  // at the fork, which would stay locked in the child.
  const auto status = test::in_child_with_files(
      {{home / "hosts", "/etc/hosts"}, {home / "resolv.conf", "/etc/resolv.conf"}},
      [&] {
        RawServer proxy({{0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}, true);
        test::set_env("https_proxy", proxy.address());
        test::set_env("no_proxy", row.no_proxy);
        test::set_env("NO_PROXY", row.NO_PROXY);
        use_server("https://" + std::string(row.host) + ":" + std::to_string(port));
        if (!failure_of(get("/api/desktop/version", SHORT_LIMIT))) return 1;
        if (!row.proxied) return proxy.connections() == 0 ? 0 : 3;
        const auto requests = proxy.requests();
        const std::string connect =
            "CONNECT " + std::string(row.host) + ":" + std::to_string(port) + " HTTP/1.1\r\n";
        return requests.size() == 1 && requests[0].rfind(connect, 0) == 0 ? 0 : 2;
      },
      20s);
  if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
  EXPECT_EQ(status, 0) << "1: the request did not fail, 2: not the one CONNECT to the host, 3: "
                          "the proxy was asked";
}

const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, NoProxyTest,
    testing::Values(
        NoProxyCase{"NoList", none, none, "dienst.olvaro.test", true},
        // The proxy looks up the name of the host it carries to; nobody here knows it.
        NoProxyCase{"NameThatOnlyTheProxyKnows", none, none, "intern.olvaro.example", true},
        NoProxyCase{"UnknownNameGoesStraight", "olvaro.example", none, "intern.olvaro.example",
                    false},
        NoProxyCase{"StarAlone", "*", none, "dienst.olvaro.test", false},
        NoProxyCase{"StarInAListIsNoWildcard", "olvaro.example,*", none, "dienst.olvaro.test",
                    true},
        NoProxyCase{"TheHostItself", "dienst.olvaro.test", none, "dienst.olvaro.test", false},
        NoProxyCase{"ADomainAbove", "olvaro.test", none, "dienst.olvaro.test", false},
        NoProxyCase{"ADomainWithLeadingDot", ".olvaro.test", none, "dienst.olvaro.test", false},
        NoProxyCase{"LeadingDotNamesTheDomainItself", ".olvaro.test", none, "olvaro.test", false},
        NoProxyCase{"EndOfANameIsNoDomain", "varo.test", none, "dienst.olvaro.test", true},
        NoProxyCase{"ALongerName", "a.dienst.olvaro.test", none, "dienst.olvaro.test", true},
        NoProxyCase{"CaseIsIgnored", "DIENST.Olvaro.TEST", none, "dienst.olvaro.test", false},
        NoProxyCase{"ListOfCommasAndBlanks", " example.org ,, dienst.olvaro.test", none,
                    "dienst.olvaro.test", false},
        NoProxyCase{"UpperCaseVariable", none, "olvaro.test", "dienst.olvaro.test", false},
        NoProxyCase{"LowerCaseVariableFirst", "example.org", "olvaro.test", "dienst.olvaro.test",
                    true},
        NoProxyCase{"EmptyLowerCaseVariableIsUnset", "", "olvaro.test", "dienst.olvaro.test",
                    false},
        NoProxyCase{"Ipv4Address", "127.0.0.1", none, "127.0.0.1", false},
        NoProxyCase{"Ipv4Network", "127.0.0.0/8", none, "127.0.0.1", false},
        NoProxyCase{"Ipv4OtherNetwork", "10.0.0.0/8", none, "127.0.0.1", true},
        NoProxyCase{"EndOfAnAddressIsNoDomain", "0.0.1", none, "127.0.0.1", true},
        NoProxyCase{"Ipv6AddressInBrackets", "::1", none, "[::1]", false},
        NoProxyCase{"OtherIpv6Address", "::2", none, "[::1]", true}),
    [](const auto& row) { return std::string(row.param.name); });
#endif

// Each way a proxy can fail; every text says that the proxy failed and names it by host and port,
// never by its credentials.
struct ProxyFailureCase {
  const char* name;
  std::optional<std::vector<RawServer::Step>> script;  // nothing: nobody listens
  Kind kind;
};

void PrintTo(const ProxyFailureCase& row, std::ostream* out) {
  *out << row.name;
}

class ProxyFailureTest : public test::TempHome,
                         public testing::WithParamInterface<ProxyFailureCase> {};

TEST_P(ProxyFailureTest, TextNamesTheProxyWithoutItsCredentials) {
  std::optional<RawServer> proxy;
  int port = test::closed_port();
  if (GetParam().script) port = proxy.emplace(*GetParam().script, true).port();
  test::set_env("https_proxy", "http://nutzer-7:pw-GEHEIM@127.0.0.1:" + std::to_string(port));
  use_server("https://dienst.olvaro.test");
  const auto error = failure_of(get("/api/desktop/version", SHORT_LIMIT));
  test::set_env("https_proxy", std::nullopt);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), GetParam().kind) << error->what();
  const std::string text = error->what();
  EXPECT_NE(text.find("\nDetails: Server https://dienst.olvaro.test, Proxy 127.0.0.1:" +
                      std::to_string(port)),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("nutzer-7"), std::string::npos) << text;
  EXPECT_EQ(text.find("GEHEIM"), std::string::npos) << text;
  // The server was never reached: the text blames the proxy, not the server behind it.
  const std::string first_line = text.substr(0, text.find('\n'));
  EXPECT_NE(first_line.find("Proxy-Server"), std::string::npos) << text;
  EXPECT_NE(first_line.find("Bitte prüfe die Proxy-Einstellungen"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFailureTest,
    testing::Values(
        ProxyFailureCase{"NobodyListens", std::nullopt, Kind::connect},
        ProxyFailureCase{
            "AsksForCredentials",
            std::vector<RawServer::Step>{
                {0ms,
                 "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                 "realm=\"p\"\r\nContent-Length: 0\r\n\r\n"}},
            Kind::proxy},
        ProxyFailureCase{"RefusesTheHost",
                         std::vector<RawServer::Step>{
                             {0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}},
                         Kind::proxy},
        ProxyFailureCase{"ClosesWithoutAnswer", std::vector<RawServer::Step>{}, Kind::interrupted},
        ProxyFailureCase{"AnswersNoHttp",
                         std::vector<RawServer::Step>{{0ms, "SSH-2.0-OpenSSH_9.2\r\n\r\n"}},
                         Kind::interrupted},  // libcurl reports it as a broken connection
        ProxyFailureCase{"StaysSilent", std::vector<RawServer::Step>{{10s, ""}}, Kind::timeout}),
    [](const auto& row) { return std::string(row.param.name); });

// A proxy address that libcurl cannot read is refused before anything is sent, in a text that
// names where it stands and shows neither its user nor its password.
class ProxyAddressTest : public test::TempHome {};

TEST_F(ProxyAddressTest, UnreadableAddressIsRefusedWithoutItsCredentials) {
  const RawServer proxy({{0ms, "HTTP/1.1 200 OK\r\n\r\n"}}, true);
  const std::string port = std::to_string(proxy.port());
  struct Row {
    const char* variable;
    std::string address;
  };
  for (const Row& row : {Row{"https_proxy", "http://alice:s3cret@127.0.0.1:99999"},
                         Row{"https_proxy", "http://alice:s3cret@:" + port},
                         Row{"https_proxy", "http://alice:s3cret@proxy host:" + port},
                         Row{"https_proxy", "http://alice:s3cret@127.0.0.1:" + port + "x"},
                         Row{"https_proxy", "gopher://alice:s3cret@127.0.0.1:" + port},
                         Row{"ALL_PROXY", "alice:s3cret@127.0.0.1:" + port + "x"}}) {
    test::set_env(row.variable, row.address);
    use_server("https://dienst.olvaro.test");
    const auto error = failure_of(get("/api/desktop/version", SHORT_LIMIT));
    test::set_env(row.variable, std::nullopt);
    ASSERT_TRUE(error) << row.address;
    const std::string text = error->what();
    EXPECT_EQ(error->kind(), Kind::bad_address) << text;
    EXPECT_EQ(text, "Die Adresse des Proxy-Servers in " + std::string(row.variable) +
                        " ist ungültig. Bitte prüfe die Proxy-Einstellungen und versuche es "
                        "erneut.\nDetails: Server https://dienst.olvaro.test");
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
  EXPECT_EQ(proxy.connections(), 0);
}

// The download through a proxy that fails before the tunnel stands: the text that the setup
// view's dialog shows names the proxy.
class ProxyDownloadTest : public test::TempHome {
 protected:
  void TearDown() override {
    test::set_env("https_proxy", std::nullopt);
    TempHome::TearDown();
  }
  std::string download_failure(const std::string& proxy) {
    test::set_env("https_proxy", proxy);
    use_server("https://dienst.olvaro.test");
    try {
      download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
    } catch (const std::exception& error) {
      return error.what();
    }
    return "the download succeeded";
  }
};

TEST_F(ProxyDownloadTest, HttpsProxyWithAnUntrustedCertificate) {
  const test::TestCerts& certs = test::test_certs();
  devservice::Service proxy(test::test_config());
  proxy.start(0, devservice::Tls{certs.self_cert, certs.self_key});
  const std::string shown = proxy.address().substr(std::string("https://").size());
  const std::string text = download_failure(proxy.address());
  EXPECT_EQ(text.rfind("Die Identität des Proxy-Servers ließ sich nicht bestätigen", 0), 0u)
      << text;
  EXPECT_NE(text.find("\nDetails: Server https://dienst.olvaro.test, Proxy " + shown),
            std::string::npos)
      << text;
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(ProxyDownloadTest, ProxyThatClosesTheConnect) {
  const RawServer proxy({}, true);
  const std::string text = download_failure(proxy.address());
  EXPECT_EQ(text.rfind("Die Verbindung zum Proxy-Server ist abgebrochen.", 0), 0u) << text;
  EXPECT_NE(text.find(", Proxy 127.0.0.1:" + std::to_string(proxy.port())), std::string::npos)
      << text;
}

TEST_F(ProxyDownloadTest, SocksProxyThatRefuses) {
  // Reads the client's greeting and accepts none of its ways to authenticate.
  const test::Acceptor proxy([](int connection) {
    char greeting[16];
    if (::recv(connection, greeting, sizeof greeting, 0) > 0) {
      (void)!::send(connection, "\x05\xff", 2, 0);
    }
    ::close(connection);
  });
  const std::string text = download_failure("socks5h://127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(text.rfind("Der Proxy-Server hat keine Verbindung zum Server aufgebaut.", 0), 0u)
      << text;
  EXPECT_NE(text.find(", Proxy 127.0.0.1:" + std::to_string(proxy.port())), std::string::npos)
      << text;
  EXPECT_EQ(text.find("proxy handshake error"), std::string::npos) << text;
}

}  // namespace
}  // namespace olvaro
