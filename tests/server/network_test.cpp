// The web service client on a hostile network: silences at every stage, a name server that never
// answers, repeated TLS connections, answers that are no HTTP and answers too big for memory. These
// tests also run against the fallbacks for older libcurl versions.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "closed_port.h"
#include "raw_server.h"
#include "request.h"
#include "server/api.h"
#include "server/http.h"
#include "service_fixture.h"
#include "state/app_dir.h"
#include "system_settings_stand_in.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using test::RawServer;
using Kind = TransportError::Kind;
using test::failure_of;
using test::get;
using test::in_child;

constexpr auto SHORT_LIMIT = 300ms;  // for waits that must fail
constexpr auto WIDE_LIMIT = 30s;     // for waits that must succeed, however busy the machine is
// Each gap of the drip that succeeds stays two seconds under its limit; all of them take longer.
constexpr auto GAP = 1s;
constexpr auto DRIP_LIMIT = 3 * GAP;

// ---------------------------------------------------------------------------------------------
// Silences

const std::string HEADERS =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n";

struct Silence {
  const char* name;
  std::vector<RawServer::Step> script;  // empty with never_accepted: nobody accepts the connection
  bool never_accepted;
  bool succeeds;  // every gap stays under the limit
};

void PrintTo(const Silence& row, std::ostream* out) {
  *out << row.name;
}

class SilenceTest : public test::TempHome, public testing::WithParamInterface<Silence> {};

TEST_P(SilenceTest, RequestFailsOnceTheLimitPassesWithoutData) {
  const Silence& row = GetParam();
  std::vector<int> sockets;
  std::optional<RawServer> server;
  if (row.never_accepted) {
    use_server("http://127.0.0.1:" + std::to_string(test::listener_that_never_accepts(sockets)));
  } else {
    server.emplace(row.script, row.succeeds);
    use_server(server->address());
  }
  const auto limit = row.succeeds ? DRIP_LIMIT : SHORT_LIMIT;
  if (row.succeeds) {
    EXPECT_EQ(http_request(get("/p", limit)).body, "abcd");
  } else {
    const auto error = failure_of(get("/p", limit));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::timeout) << error->what();
  }
  test::close_sockets(sockets);
}

std::vector<Silence> silences() {
  std::vector<Silence> rows = {
      {"NoByteOfTheAnswer", {}, false, false},
      {"SilentAfterTheHeaders", {{0ms, HEADERS}}, false, false},
      {"SilentAfterAFewBodyBytes", {{0ms, HEADERS + "ab"}}, false, false},
      {"DripThatFallsSilent",
       {{0ms, HEADERS}, {SHORT_LIMIT / 2, "a"}, {SHORT_LIMIT / 2, "b"}, {SHORT_LIMIT * 3, "cd"}},
       false,
       false},
      {"DripWithEveryGapUnderTheLimit",
       {{0ms, HEADERS}, {GAP, "a"}, {GAP, "b"}, {GAP, "c"}, {GAP, "d"}},
       false,
       true},
  };
#if defined(__linux__)  // a listener whose queue is full drops further connection attempts
  rows.push_back({"ConnectionNeverAccepted", {}, true, false});
#endif
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, SilenceTest, testing::ValuesIn(silences()),
                         [](const auto& row) { return std::string(row.param.name); });

#if defined(__linux__)  // a private mount namespace puts a resolv.conf of its own in place
// ---------------------------------------------------------------------------------------------
// A name server that never answers

class SilentNameServerTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // A UDP socket on port 53 of a loopback address of this test's own, which reads nothing.
    name_server_ = "127.83." + std::to_string(1 + getpid() % 250) + "." +
                   std::to_string(1 + (getpid() / 250) % 250);
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ::inet_pton(AF_INET, name_server_.c_str(), &address.sin_addr);
    bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The system's resolver would wait 2 x 30 s for it.
    test::write_file(home / "resolv.conf",
                     "nameserver " + name_server_ + "\noptions timeout:30 attempts:2\n");
  }
  void TearDown() override {
    ::close(socket_);
    TempHome::TearDown();
  }

  // Runs body in a child process that sees only the silent name server; its exit status, or
  // nothing when it has not ended within bound. Skips the test where no private mount namespace
  // can be made (not root).
  std::optional<int> with_silent_name_server(const std::function<int()>& body,
                                             std::chrono::seconds bound) {
    return test::in_child_with_files({{home / "resolv.conf", "/etc/resolv.conf"}}, body, bound);
  }

  std::string name_server_;
  int socket_ = -1;
  bool bound_ = false;
};

TEST_F(SilentNameServerTest, LookUpCostsARequestNoMoreThanItsLimit) {
  if (!bound_) GTEST_SKIP() << "port 53 of " << name_server_ << " is not available";
  // Directly, and through a proxy whose name must be looked up.
  for (const char* proxy : {"", "http://proxy.olvaro.test:3128"}) {
    const auto status = with_silent_name_server(
        [&] {
          test::set_env("https_proxy", std::string(proxy));
          use_server("https://dienst.olvaro.test");
          const auto error = failure_of(get("/api/desktop/version", SHORT_LIMIT));
          if (!error || error->kind() != Kind::timeout) return 1;
          // The text says what was not found in time; no server was contacted.
          const std::string expected =
              *proxy == '\0'
                  ? "Zeitüberschreitung: Der Server ließ sich nicht innerhalb von 300 "
                    "Millisekunden finden. Bitte prüfe deine Internetverbindung und versuche es "
                    "erneut.\nDetails: Server https://dienst.olvaro.test"
                  : "Zeitüberschreitung: Der Proxy-Server ließ sich nicht innerhalb von 300 "
                    "Millisekunden finden. Bitte prüfe die Proxy-Einstellungen und versuche es "
                    "erneut.\nDetails: Server https://dienst.olvaro.test, Proxy "
                    "proxy.olvaro.test:3128";
          return error->what() == expected ? 0 : 2;
        },
        20s);
    if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
    ASSERT_TRUE(status) << "the request was still waiting for the name server after 20 s";
    EXPECT_EQ(*status, 0) << "proxy '" << proxy << "' (1: no time-limit failure, 2: its text)";
  }
}

#if !defined(OLVARO_OLD_CURL)  // the download's whole limit of 60 s, once is enough
TEST_F(SilentNameServerTest, DownloadSaysItsNameWasNotFoundInTime) {
  if (!bound_) GTEST_SKIP() << "port 53 of " << name_server_ << " is not available";
  // The system's resolver would wait 5 x 30 s, past the download's limit.
  test::write_file(home / "resolv.conf",
                   "nameserver " + name_server_ + "\noptions timeout:30 attempts:5\n");
  const auto status = with_silent_name_server(
      [&] {
        use_server("https://dienst.olvaro.test");
        try {
          download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
        } catch (const TransportError& error) {
          return std::string(error.what()) ==
                         "Zeitüberschreitung: Der Server ließ sich nicht innerhalb von 60 "
                         "Sekunden finden. Bitte prüfe deine Internetverbindung und versuche es "
                         "erneut.\nDetails: Server https://dienst.olvaro.test"
                     ? 0
                     : 2;
        }
        return 1;
      },
      120s);
  if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
  ASSERT_TRUE(status) << "the download was still waiting for the name server after 120 s";
  EXPECT_EQ(*status, 0) << "1: no failure, 2: another text";
}
#endif

TEST_F(SilentNameServerTest, NameThatFailsToResolveFailsTheRequestAtOnce) {
  if (!bound_) GTEST_SKIP() << "port 53 of " << name_server_ << " is not available";
  // The system's resolver gives up after one second, before the limit; a second look-up of the
  // name would run past the limit and end in the time-limit failure.
  test::write_file(home / "resolv.conf",
                   "nameserver " + name_server_ + "\noptions timeout:1 attempts:1\n");
  for (const char* proxy : {"", "http://proxy.olvaro.test:3128"}) {
    const auto status = with_silent_name_server(
        [&] {
          test::set_env("https_proxy", std::string(proxy));
          use_server("https://dienst.olvaro.test");
          const auto error = failure_of(get("/api/desktop/version", 1500ms));
          if (!error) return 1;
          if (error->kind() != Kind::resolve) return 2;
          const std::string text = error->what();
          const std::string expected =
              *proxy == '\0' ? "Der Server wurde nicht gefunden. Bitte prüfe deine "
                               "Internetverbindung und versuche es erneut.\nDetails: Server "
                               "https://dienst.olvaro.test, libcurl-Code 6"
                             : "Der Proxy-Server wurde nicht gefunden. Bitte prüfe die "
                               "Proxy-Einstellungen und versuche es erneut.\nDetails: Server "
                               "https://dienst.olvaro.test, Proxy proxy.olvaro.test:3128, "
                               "libcurl-Code 5";
          return text == expected ? 0 : 3;
        },
        20s);
    if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
    ASSERT_TRUE(status) << "the request was still waiting for the name server after 20 s";
    EXPECT_EQ(*status, 0) << "proxy '" << proxy << "' (1: no failure, 2: another kind, 3: text)";
  }
}

#endif

// ---------------------------------------------------------------------------------------------
// TLS: a connection and a full handshake per request, one trust store per run

class TlsRunTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    const test::TestCerts& certs = test::test_certs();
    service.start(0, devservice::Tls{certs.good_cert, certs.good_key});
    use_server(service.address());
    test::trust_test_ca();
  }
  HttpRequest trusted_get() { return get("/api/desktop/version", WIDE_LIMIT); }
  devservice::Service service{test::test_config()};
};

TEST_F(TlsRunTest, EveryRequestOpensItsOwnConnectionWithAFullHandshake) {
  EXPECT_EQ(http_request(trusted_get()).status, 200);
  EXPECT_EQ(http_request(trusted_get()).status, 200);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(service.handshakes().completed, 2);
  EXPECT_EQ(service.handshakes().resumed, 0);
}

TEST_F(TlsRunTest, LimitStartsAgainOnceTheConnectionIsSetUp) {
  // Each of the server's bytes comes 0.6 limits late: the handshake (TLS 1.3, one round trip)
  // takes that long, and so does the answer's first byte after the request. Each wait leaves 0.4
  // limits (two seconds) to spare; counted from the start alone, the answer would come 0.2 limits
  // too late. The delay stays under the five seconds that the stand-in waits for a request.
  constexpr auto LIMIT = 5s;
  const std::string address = service.address();
  const test::DelayingRelay relay(std::stoi(address.substr(address.rfind(':') + 1)),
                                  LIMIT * 6 / 10);
  use_server("https://127.0.0.1:" + std::to_string(relay.port()));
  HttpRequest request = trusted_get();
  request.limit = LIMIT;
  EXPECT_EQ(http_request(request).status, 200);
}

#if defined(__linux__)  // counted by inotify
TEST_F(TlsRunTest, TrustStoreIsReadOncePerRun) {
  // A request over plain http to this computer verifies no server, but builds the run's store.
  use_server("http://127.0.0.1:" + std::to_string(test::closed_port()));
  failure_of(trusted_get());
  use_server(service.address());
  const std::string store = test::built_trust_store();
  ASSERT_FALSE(store.empty());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, store.c_str(), IN_OPEN), 0);
  // The kernel merges an open with an unread open before it: read after each request.
  int requests_that_opened = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(http_request(trusted_get()).status, 200);
    alignas(inotify_event) char buffer[4096];
    if (::read(watch, buffer, sizeof buffer) > 0) ++requests_that_opened;
  }
  ::close(watch);
  // libcurl keeps the parsed store since 7.87 (OpenSSL), by default for a day; before, each
  // request reads the file.
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  const bool store_kept =
      curl->version_num >= 0x075700 && std::string(curl->ssl_version).starts_with("OpenSSL");
  EXPECT_EQ(requests_that_opened, store_kept ? 1 : 3);
}
#endif

TEST_F(TlsRunTest, KeptTrustStoreStillVerifiesEveryServer) {
  EXPECT_EQ(http_request(trusted_get()).status, 200);
  const test::TestCerts& certs = test::test_certs();
  for (const auto& [cert, key] :
       {std::pair{certs.self_cert, certs.self_key}, std::pair{certs.other_cert, certs.other_key}}) {
    devservice::Service other(test::test_config());
    other.start(0, devservice::Tls{cert, key});
    use_server(other.address());
    const auto error = failure_of(trusted_get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::tls);
    EXPECT_TRUE(other.requests().empty());
  }
}

#if defined(__linux__)  // the system's roots with the test CA are mounted in their place
// The tests below fork with no thread of their own running (a sanitizer's allocator lock held by
// another thread would stay locked in the child): their servers run in the child or are programs.
class TlsCertificateTest : public test::TempHome {};

// A certificate out of its dates says so, and that the computer's clock may be wrong.
TEST_F(TlsCertificateTest, CertificateOutOfItsDatesSaysSo) {
  const test::TestCerts& certs = test::test_certs();
  const std::filesystem::path roots = home / "certs";
  test::system_roots_with_test_ca(roots);
  for (const auto& row : {std::pair{certs.expired_cert, "ist abgelaufen"},
                          std::pair{certs.future_cert, "ist noch nicht gültig"}}) {
    const auto& cert = row.first;
    const char* const words = row.second;
    const auto status = test::in_child_with_files(
        {{roots, "/etc/ssl/certs"}},
        [&] {
          devservice::Service other(test::test_config());
          other.start(0, devservice::Tls{cert, certs.good_key});
          use_server(other.address());
          const auto error = failure_of(get("/api/desktop/version"));
          if (!error) return 1;
          const std::string expected =
              "Das Zertifikat des Servers " + std::string(words) +
              ". Bitte prüfe, ob Datum und Uhrzeit dieses Computers stimmen, und versuche es "
              "erneut.\nDetails: Server " +
              other.address() + ", libcurl-Code 60, Prüfergebnis " +
              (std::string(words) == "ist abgelaufen" ? "10" : "9");
          if (error->kind() != Kind::tls || error->what() != expected) return 2;
          return other.requests().empty() ? 0 : 3;
        },
        20s);
    if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
    ASSERT_TRUE(status) << words;
    EXPECT_EQ(*status, 0) << words << " (1: verified, 2: another failure, 3: a request arrived)";
  }
}
#endif

#if defined(__linux__) && defined(OLVARO_ONE_REQUEST)
// A port of 127.0.0.1 that nobody listens on just now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Whether a connection to the port of 127.0.0.1 is accepted.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// TLS 1.2 at least, though the TLS library's configuration allows TLS 1.0: a server that speaks
// only one version, with the test CA among the system's roots (mounted in their place).
TEST_F(TlsCertificateTest, NoVersionBeforeTls12WhateverTheConfigurationAllows) {
  const test::TestCerts& certs = test::test_certs();
  const std::filesystem::path roots = home / "certs";
  test::system_roots_with_test_ca(roots);
  const std::filesystem::path permissive = home / "openssl.cnf";
  test::write_file(permissive,
                   "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                   "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n");
  for (const auto& [version, fails] : {std::pair{"-tls1", true}, std::pair{"-tls1_1", true},
                                       std::pair{"-tls1_2", false}, std::pair{"-tls1_3", false}}) {
    const int port = free_port();
    const std::string server =
        "OPENSSL_CONF=" + permissive.string() +
        " exec openssl s_server -quiet -www -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
        certs.good_cert.string() + " -key " + certs.good_key.string() + " " + version;
    const pid_t tls_server = ::fork();
    if (tls_server == 0) {
      ::execl("/bin/sh", "sh", "-c", server.c_str(), nullptr);
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!accepts(port) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(accepts(port)) << version;
    const std::filesystem::path out = home / "answer";
    const std::string server_env = "OLVARO_SERVER=https://127.0.0.1:" + std::to_string(port);
    const std::string conf_env = "OPENSSL_CONF=" + permissive.string();
    const std::string home_env = "HOME=" + home.string();
    const char* const env[] = {server_env.c_str(), conf_env.c_str(), home_env.c_str(), nullptr};
    const auto status = test::in_child_with_files(
        {{roots, "/etc/ssl/certs"}},
        [&] {
          const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, 1);
          ::execle(OLVARO_ONE_REQUEST, OLVARO_ONE_REQUEST, "/", nullptr, env);
          return 79;
        },
        20s);
    ::kill(tls_server, SIGKILL);
    ::waitpid(tls_server, nullptr, 0);
    if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
    ASSERT_TRUE(status) << version;
    const std::string answer = test::read_file(out);
    if (fails) {
      EXPECT_EQ(answer,
                "Die sichere Verbindung zum Server ist fehlgeschlagen. Bitte prüfe deine "
                "Internetverbindung und die Proxy-Einstellungen und versuche es erneut.\n"
                "Details: Server https://127.0.0.1:" +
                    std::to_string(port) + ", libcurl-Code 35\n")
          << version;
    } else {
      EXPECT_EQ(answer, "200\n") << version;
    }
  }
}
#endif

// ---------------------------------------------------------------------------------------------
// Answers that are no HTTP

class HttpAnswerTest : public test::TempHome {};

TEST_F(HttpAnswerTest, AnswerThatIsNoHttpCannotBeRead) {
  for (const char* answer : {"garbage\r\n\r\n", "HTTP/1.1 1000 OK\r\nContent-Length: 0\r\n\r\n",
                             "HTTP/1.1 2x0 OK\r\n\r\n"}) {
    RawServer server({{0ms, answer}}, true);
    use_server(server.address());
    const auto error = failure_of(get("/p", WIDE_LIMIT));
    ASSERT_TRUE(error) << answer;
    EXPECT_EQ(error->kind(), Kind::bad_answer) << error->what();
    const std::string text = error->what();
    EXPECT_EQ(text.rfind("Die Antwort des Servers war unverständlich.", 0), 0u) << text;
    EXPECT_EQ(text.find("Adresse des Servers"), std::string::npos) << text;
  }
}

TEST_F(HttpAnswerTest, ServerThatClosesWithoutAnswerBrokeTheConnection) {
  RawServer server({{0ms, ""}}, true);
  use_server(server.address());
  const auto error = failure_of(get("/p", WIDE_LIMIT));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), Kind::interrupted) << error->what();
  EXPECT_NE(std::string(error->what()).find("Die Verbindung zum Server ist abgebrochen"),
            std::string::npos)
      << error->what();
}

#if defined(__linux__)  // the address space in use is read from /proc
// ---------------------------------------------------------------------------------------------
// Answers too big for memory

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_CAN_BE_LIMITED = false;  // the sanitizer reserves its shadow memory up front
#else
constexpr bool MEMORY_CAN_BE_LIMITED = true;
#endif

// Runs body in a child process that may use at most this much more address space.
std::optional<int> with_little_memory(const std::function<int()>& body) {
  return in_child(
      [&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        std::string status = test::read_file("/proc/self/status");
        const std::size_t at = status.find("VmSize:");
        const rlim_t used = std::stoull(status.substr(at + 7)) * 1024;
        limit.rlim_cur = used + rlim_t{192} * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
        return body();
      },
      60s);
}

class MemoryTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "address space cannot be limited here";
  }
};

TEST_F(MemoryTest, AnnouncedLengthReservesNoMoreThanArrivedPlusAStep) {
  // 100 GB announced, four bytes sent, connection closed.
  RawServer server({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\nPK.."}}, true);
  use_server(server.address());
  const auto status = with_little_memory([] {
    const auto error = failure_of(get("/api/download/my", WIDE_LIMIT));
    return error && error->kind() == Kind::interrupted ? 0 : 1;
  });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

TEST_F(MemoryTest, SetupPackageThatDoesNotFitIntoMemorySaysSo) {
  // A chunked body without announced length that goes on until the client gives up.
  auto answer =
      test::canned(200, std::string(1 << 20, 'x'), devservice::CannedAnswer::Behaviour::endless);
  devservice::Service service(test::test_config());
  service.set_answer("/api/download/my", answer);
  service.start();
  use_server(service.address());
  const auto status = with_little_memory([] {
    try {
      download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
    } catch (const TransportError& error) {
      const std::string text = error.what();
      return text.rfind(
                 "Das Setup-Paket passt nicht in den Arbeitsspeicher dieses Computers. "
                 "Bitte schließe andere Programme und versuche es erneut.\nDetails: "
                 "Server ",
                 0) == 0 &&
                     text.find("bad_alloc") == std::string::npos
                 ? 0
                 : 2;
    } catch (...) {
      return 3;
    }
    return 1;
  });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}
#endif

}  // namespace
}  // namespace olvaro
