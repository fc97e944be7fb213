// Requests under the system's trust and proxy settings, as they stand in for the Mac's: a root
// that only the built store holds, a denied root, the default roots looked up one by one, and the
// system's proxy beside the environment's.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "closed_port.h"
#include "raw_server.h"
#include "request.h"
#include "server/http.h"
#include "server/system/pem.h"
#include "service_fixture.h"
#include "state/build_settings.h"
#include "system_settings_stand_in.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using Kind = TransportError::Kind;
using test::RawServer;

const std::string CERTIFICATE_TEXT =
    std::string(
        "Die Identität des Servers ließ sich nicht bestätigen: Sein Zertifikat ist nicht "
        "vertrauenswürdig oder gehört zu einer anderen Adresse. Bitte prüfe Datum und "
        "Uhrzeit dieses Computers und die Proxy-Einstellungen. Bleibt der Fehler "
        "bestehen, schreib an ") +
    OLVARO_SUPPORT_EMAIL + ".\nDetails: Server ";

HttpRequest version_request() {
  return test::get("/api/desktop/version");
}

// Opens of the file counted by inotify, read after each request (the kernel merges an open with
// an unread open before it).
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) {
#if defined(__linux__)
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && ::inotify_add_watch(watch_, path.c_str(), IN_OPEN) < 0) {
      ::close(watch_);
      watch_ = -1;
    }
#else
    (void)path;
#endif
  }
  ~OpenCounter() {
    if (watch_ >= 0) ::close(watch_);
  }
  bool watching() const {
    return watch_ >= 0;
  }
  bool opened_since_last() {
    alignas(8) char buffer[4096];
    return ::read(watch_, buffer, sizeof buffer) > 0;
  }

 private:
  int watch_ = -1;
};

class SystemTrustTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    service.start(0, devservice::Tls{test::test_certs().good_cert, test::test_certs().good_key});
    use_server(service.address());
    const auto roots = pem_certificates(test::read_file(test::test_certs().ca));
    ASSERT_EQ(roots.size(), 1u);
    test_ca = roots[0];
  }
  // A request over plain http to this computer: it verifies no server, but builds the run's store.
  void build_trust_store() {
    use_server("http://127.0.0.1:" + std::to_string(test::closed_port()));
    test::failure_of(version_request());
    use_server(service.address());
  }
  devservice::Service service{test::test_config()};
  std::string test_ca;  // DER
};

struct TrustCase {
  const char* name;
  TrustDomains (*settings)(const std::string& test_ca);
  bool verified;
};

void PrintTo(const TrustCase& row, std::ostream* out) {
  *out << row.name;
}

class SystemTrustRowsTest : public SystemTrustTest,
                            public testing::WithParamInterface<TrustCase> {};

TEST_P(SystemTrustRowsTest, RootThatOnlyTheBuiltStoreHoldsIsTrustedAndADeniedOneIsNot) {
  test::use_system_trust_settings(GetParam().settings(test_ca));
  if (GetParam().verified) {
    EXPECT_EQ(http_request(version_request()).status, 200);
#if defined(__linux__)
    EXPECT_FALSE(test::built_trust_store().empty());
#endif
  } else {
    const auto error = test::failure_of(version_request());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::tls);
    EXPECT_EQ(
        std::string(error->what())
            .rfind(CERTIFICATE_TEXT + service.address() + ", libcurl-Code 60, Prüfergebnis ", 0),
        0u)
        << error->what();
  }
  EXPECT_EQ(service.requests().size(), GetParam().verified ? 1u : 0u);
}

using Setting = TrustSetting;

// The certificate trusted by the user for TLS servers of one host name only.
TrustDomains trusted_for_host(const std::string& ca, const char* host) {
  return {{{ca, {Setting{.policy = Setting::Policy::ssl, .policy_string = host}}}}, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemTrustRowsTest,
    testing::Values(
        // The test CA is none of the system's roots.
        TrustCase{"NoSettings", [](const std::string&) { return TrustDomains{}; }, false},
        TrustCase{"TrustedByTheUser",
                  [](const std::string& ca) {
                    return TrustDomains{{{ca, {}}}, {}};
                  },
                  true},
        // Trusted by the administrator, denied by the user: the administrator's word counts.
        TrustCase{
            "TrustedByTheAdministratorDeniedByTheUser",
            [](const std::string& ca) {
              return TrustDomains{{{ca, {Setting{.result = Setting::Result::deny}}}}, {{ca, {}}}};
            },
            true},
        TrustCase{
            "TrustedByTheUserDeniedByTheAdministrator",
            [](const std::string& ca) {
              return TrustDomains{{{ca, {}}}, {{ca, {Setting{.result = Setting::Result::deny}}}}};
            },
            false},
        // Trusted for the host that the request names, and for another one.
        TrustCase{"TrustedForThisHost",
                  [](const std::string& ca) { return trusted_for_host(ca, "127.0.0.1"); }, true},
        TrustCase{"TrustedForAnotherHost",
                  [](const std::string& ca) { return trusted_for_host(ca, "127.0.0.2"); }, false}),
    [](const auto& row) { return std::string(row.param.name); });

#if defined(__linux__)
// Read back through /proc, with an offset of its own (on macOS /dev/fd shares the run's).
TEST_F(SystemTrustTest, DeniedSystemRootLeavesTheBuiltStore) {
  CURL* handle = curl_easy_init();
  char* file = nullptr;
  const bool known = curl_easy_getinfo(handle, CURLINFO_CAINFO, &file) == CURLE_OK && file;
  const std::string default_file = known ? file : "/etc/ssl/cert.pem";
  curl_easy_cleanup(handle);
  const auto system_roots = pem_certificates(test::read_file(default_file));
  ASSERT_GE(system_roots.size(), 2u) << default_file;

  test::use_system_trust_settings(
      {{{test_ca, {}}},
       {{system_roots[0],
         {Setting{.policy = Setting::Policy::ssl, .result = Setting::Result::deny}}}}});
  EXPECT_EQ(http_request(version_request()).status, 200);
  const auto store = pem_certificates(test::read_file(test::built_trust_store()));
  EXPECT_EQ(store.size(), system_roots.size());
  EXPECT_EQ(std::count(store.begin(), store.end(), system_roots[0]), 0);
  EXPECT_EQ(std::count(store.begin(), store.end(), system_roots[1]), 1);
  EXPECT_EQ(std::count(store.begin(), store.end(), test_ca), 1);
}

TEST_F(SystemTrustTest, BuiltStoreIsParsedOncePerRun) {
  test::use_system_trust_settings({{}, {{test_ca, {}}}});
  build_trust_store();
  const std::string store = test::built_trust_store();
  ASSERT_FALSE(store.empty());
  OpenCounter counter(store);
  ASSERT_TRUE(counter.watching()) << store;
  int requests_that_opened = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(http_request(version_request()).status, 200);
    requests_that_opened += counter.opened_since_last();
  }
  // libcurl keeps the parsed store since 7.87 (OpenSSL); before, each request reads the file.
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  const bool store_kept =
      curl->version_num >= 0x075700 && std::string(curl->ssl_version).starts_with("OpenSSL");
  EXPECT_EQ(requests_that_opened, store_kept ? 1 : 3);
}

#endif

// Older libcurl cannot name its default file and folder, and searches both.
#if defined(__linux__) && !defined(OLVARO_OLD_CURL)
TEST_F(SystemTrustTest, DefaultRootsInAHashedFolderAreLookedUpOneByOne) {
  // The system's folder with the test CA added under its hashed name, and a bundle of the same
  // roots beside them, in the system folder's place.
  const std::filesystem::path folder = home / "certs";
  const std::filesystem::path bundle = test::system_roots_with_test_ca(folder);
  OpenCounter counter(bundle.string());
  ASSERT_TRUE(counter.watching());
  const auto status = test::in_child_with_files(
      {{folder, "/etc/ssl/certs"}},
      [&] { return http_request(version_request()).status == 200 ? 0 : 1; }, 20s);
  if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << "the test CA was not found in the folder";
  EXPECT_FALSE(counter.opened_since_last()) << "the bundle was parsed";
}
#endif

class SystemProxyTest : public test::ServiceTest {
 protected:
  void TearDown() override {
    test::set_env("https_proxy", std::nullopt);
    ServiceTest::TearDown();
  }
  void use_system_proxy(const RawServer& server, const std::string& exceptions = "") {
    test::use_system_proxy_settings({{"HTTPSEnable", "1"},
                                     {"HTTPSProxy", "127.0.0.1"},
                                     {"HTTPSPort", std::to_string(server.port())},
                                     {"ExceptionsList", exceptions}});
  }
  // Proxies that refuse every request.
  RawServer system_proxy{{{0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}, true};
  RawServer variable_proxy{{{0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}, true};
};

TEST_F(SystemProxyTest, HttpsGoesThroughTheSystemProxyUnlessAVariableNamesOne) {
  use_system_proxy(system_proxy);
  const std::string target = "127.0.0.1:" + std::to_string(test::closed_port());
  use_server("https://" + target);
  const auto error = test::failure_of(version_request());
  ASSERT_TRUE(error);
  EXPECT_NE(
      std::string(error->what()).find("Proxy 127.0.0.1:" + std::to_string(system_proxy.port())),
      std::string::npos)
      << error->what();
  ASSERT_EQ(system_proxy.requests().size(), 1u);
  EXPECT_EQ(system_proxy.requests()[0].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u)
      << system_proxy.requests()[0];

  test::set_env("https_proxy", variable_proxy.address());
  EXPECT_TRUE(test::failure_of(version_request()));
  EXPECT_EQ(variable_proxy.requests().size(), 1u);
  EXPECT_EQ(system_proxy.connections(), 1);
}

struct StraightCase {
  const char* name;
  const char* exceptions;
  bool plain_http;  // to the service; else https to a closed port of the excepted host
};

void PrintTo(const StraightCase& row, std::ostream* out) {
  *out << row.name;
}

class SystemProxyStraightTest : public SystemProxyTest,
                                public testing::WithParamInterface<StraightCase> {};

TEST_P(SystemProxyStraightTest, ExceptedHostAndPlainHttpGoStraightToTheServer) {
  use_system_proxy(system_proxy, GetParam().exceptions);
  if (GetParam().plain_http) {
    use_server(service->address());
    EXPECT_EQ(http_request(version_request()).status, 200);
  } else {
    use_server("https://127.0.0.1:" + std::to_string(test::closed_port()));
    const auto error = test::failure_of(version_request());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::connect);
  }
  EXPECT_EQ(system_proxy.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemProxyStraightTest,
                         testing::Values(StraightCase{"ExceptedHost", "*.local, 127.0.0.1", false},
                                         StraightCase{"PlainHttp", "", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
