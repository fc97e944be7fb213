// A returning user's start of the real program on a hostile network: a name server that never
// answers, proxies named by the environment, and the system's roots over https.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "closed_port.h"
#include "devservice/service.h"
#include "program_fixture.h"
#include "raw_server.h"
#include "service_fixture.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"
#include "temp_home.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::NO_NAMESPACE;

constexpr const char* FAKE_PYTHON =
    "#!/bin/sh\necho \"$(basename \"$1\")\" >> \"$HOME/python_calls\"\n";
constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

class NetworkRoads : public test::ProgramFixture {
 protected:
  static void TearDownTestSuite() { test::remove_test_certs(); }

  void SetUp() override {
    ProgramFixture::SetUp();
    test::write_script(fake_bin / "python3", FAKE_PYTHON);
    install_earlier();
    config.version = std::string(LOCAL_VERSION);
  }

  std::vector<std::string> env(const std::string& server) const {
    return program_env(nullptr, server);
  }

  // The environment for server with every proxy variable naming proxy.
  std::vector<std::string> env_through(const test::RawServer& proxy,
                                       const std::string& server) const {
    std::vector<std::string> environment = env(server);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
      environment.push_back(std::string(name) + "=" + proxy.address());
    return environment;
  }

  // Runs the program, with binds in a private mount namespace in which each file (source,
  // target) is mounted over its target; its exit status, or nothing when it has not ended within
  // bound.
  std::optional<int> run(std::vector<std::string> environment,
                         const std::vector<std::pair<fs::path, fs::path>>& binds,
                         std::chrono::seconds bound) {
    test::ProgramStart how;
    how.binds = binds;
    return run_to_end(std::move(environment), {}, how, bound);
  }

  bool product_started() {
    return test::eventually(
        [&] {
          return test::read_file(home / "python_calls").find("olvaro_voice.py") !=
                 std::string::npos;
        },
        30s);
  }
};

TEST_F(NetworkRoads, SilentNameServerStillStartsTheProduct) {
  // A UDP socket on port 53 of a loopback address of this test's own, which reads nothing.
  const std::string name_server = "127.84." + std::to_string(1 + getpid() % 250) + "." +
                                  std::to_string(1 + (getpid() / 250) % 250);
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  ::inet_pton(AF_INET, name_server.c_str(), &address.sin_addr);
  if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(silent);
    GTEST_SKIP() << "port 53 of " << name_server << " is not available";
  }
  // The system's resolver would wait 2 x 30 s for each look-up; the checks' limits end the start
  // long before the bound.
  test::write_file(home / "resolv.conf",
                   "nameserver " + name_server + "\noptions timeout:30 attempts:2\n");
  const auto status =
      run(env("https://dienst.olvaro.test"), {{home / "resolv.conf", "/etc/resolv.conf"}}, 45s);
  ::close(silent);
  if (status == NO_NAMESPACE) GTEST_SKIP() << "no private mount namespace (not root)";
  ASSERT_TRUE(status) << "the launcher was still waiting for the name server after 45 s";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(product_started());
}

// Both checks' answers trickle in, one byte every 2.5 s (each gap under the checks' limit of 3 s),
// for minutes: each check gives up on its answer once its bound on the whole exchange has passed,
// and the product starts.
TEST_F(NetworkRoads, TricklingCheckAnswersStillStartTheProduct) {
  devservice::Service web_service(config);
  devservice::CannedAnswer trickle;
  trickle.body = R"({"version":"2099-01-01","changelog":")" + std::string(100, 'x') + "\"}";
  trickle.content_type = "application/json";
  trickle.behaviour = devservice::CannedAnswer::Behaviour::drip;
  trickle.interval = 2500ms;
  web_service.set_answer("/api/desktop/version", trickle);
  trickle.body = R"({"announcement":{"id":"a1","title":")" + std::string(100, 'x') + "\"}}";
  web_service.set_answer("/api/desktop/announcement", trickle);
  web_service.start();
  const auto status = run(env(web_service.address()), {}, 90s);
  ASSERT_TRUE(status) << "the launcher was still waiting for the trickling answers after 90 s";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(product_started());
  EXPECT_EQ(web_service.requests().size(), 2u);
}

// A proxy that refuses whatever it is asked to carry.
const char* const REFUSING_PROXY = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

TEST_F(NetworkRoads, PlainHttpToThisComputerNeverGoesThroughTheProxy) {
  const test::RawServer proxy({{0ms, REFUSING_PROXY}}, true);
  devservice::Service web_service(config);
  web_service.start();
  const auto status = run(env_through(proxy, web_service.address()), {}, 30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(product_started());
  EXPECT_EQ(proxy.connections(), 0);
  EXPECT_EQ(web_service.requests().size(), 2u);
}

TEST_F(NetworkRoads, HttpsGoesThroughTheProxy) {
  const test::RawServer proxy({{0ms, REFUSING_PROXY}}, true);
  const std::string target = "127.0.0.1:" + std::to_string(test::closed_port());
  const auto status = run(env_through(proxy, "https://" + target), {}, 30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(product_started());
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_EQ(request.rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u) << request;
  }
}

// The system's roots (here: the system's folder with the test CA added under its hashed name,
// mounted in its place) are looked up one by one: the bundle beside them is never parsed. Each
// check still has a connection and a full handshake of its own.
TEST_F(NetworkRoads, HttpsStartLooksTheSystemRootsUpOneByOne) {
  const test::TestCerts& certs = test::test_certs();
  const fs::path folder = home / "certs";
  const fs::path bundle = test::system_roots_with_test_ca(folder);
  devservice::Service web_service(config);
  web_service.start(0, devservice::Tls{certs.good_cert, certs.good_key});

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Opens and closes alternate, so the kernel merges no two opens into one event.
  ASSERT_GE(::inotify_add_watch(watch, bundle.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  const auto status =
      run(env(web_service.address()), {{folder, fs::path(SYSTEM_BUNDLE).parent_path()}}, 30s);
  if (status == NO_NAMESPACE) GTEST_SKIP() << "no private mount namespace (not root)";
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(product_started());

  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(opens, 0);
  const auto requests = web_service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(web_service.handshakes().completed, 2);
  EXPECT_EQ(web_service.handshakes().resumed, 0);
}

}  // namespace
}  // namespace olvaro
