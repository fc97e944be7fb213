// The client with the system's settings of a stand-in in place of the system's reader: a slow
// read, and a built trust store that cannot be written. Each request runs in a child process, so
// that each builds the run's store anew.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "request.h"
#include "server/checks.h"
#include "server/http.h"
#include "service_fixture.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using test::failure_of;
using test::get;
using Kind = TransportError::Kind;

// Each test forks with no thread of its own running (a sanitizer's allocator lock held by another
// thread would stay locked in the child): the service runs in the child.
class SystemSeamsTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    test::test_certs();  // made here, so that the children share them
  }
  // The service over https with the test CA's certificate for 127.0.0.1, offering an update.
  static std::unique_ptr<devservice::Service> start_service() {
    devservice::Config config = test::test_config();
    config.version = "2026-10-01";
    auto service = std::make_unique<devservice::Service>(config);
    const test::TestCerts& certs = test::test_certs();
    service->start(0, devservice::Tls{certs.good_cert, certs.good_key});
    return service;
  }
};

// Reading the system's trust and proxy settings takes longer than the check's limit; the check
// still gets its whole limit for the exchange, which needs a small part of it.
TEST_F(SystemSeamsTest, SlowSettingsReadTakesNothingFromTheFirstLimit) {
  constexpr auto LIMIT = 6s;
  const auto status = test::in_child(
      [&] {
        const auto service = start_service();
        use_server(service->address());
        test::set_env("OLVARO_TEST_SETTINGS_DELAY_MS", std::to_string((LIMIT + 500ms).count()));
        test::set_env("OLVARO_TEST_TRUSTED_ROOTS", test::test_certs().ca.string());
        const auto offer = check_for_update(LIMIT);
        if (!offer || offer->version != "2026-10-01") return 1;
        return service->requests().size() == 1 ? 0 : 2;
      },
      60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << "1: the check gave nothing, 2: not one request";
}

#if defined(__linux__)  // the system's roots with the test CA are mounted in their place
// The settings deny a root that the default roots hold: the built store leaves it out, and a store
// that cannot be written (TMPDIR nowhere) verifies against no root at all, never the defaults.
TEST_F(SystemSeamsTest, StoreThatCannotBeWrittenTrustsNoRoot) {
  const std::filesystem::path roots = home / "certs";
  test::system_roots_with_test_ca(roots);
  struct Row {
    const char* name;
    bool denied;
    std::optional<std::string> tmpdir;
    bool verified;
  };
  for (const Row& row :
       {Row{"DefaultRoots", false, std::nullopt, true},
        Row{"DeniedInTheBuiltStore", true, home.string(), false},
        Row{"DeniedAndTheStoreUnwritable", true, (home / "nirgends").string(), false}}) {
    const auto status = test::in_child_with_files(
        {{roots, "/etc/ssl/certs"}},
        [&] {
          const auto service = start_service();
          use_server(service->address());
          if (row.denied) test::set_env("OLVARO_TEST_DENIED_ROOTS", test::test_certs().ca.string());
          test::set_env("TMPDIR", row.tmpdir);
          const auto error = failure_of(get("/api/desktop/version"));
          if (!error) return 0;
          const std::string text = error->what();
          return error->kind() == Kind::tls &&
                         text.rfind("Die Identität des Servers ließ sich nicht bestätigen", 0) == 0
                     ? 1
                     : 2;
        },
        30s);
    if (status == 77) GTEST_SKIP() << "no private mount namespace (not root)";
    ASSERT_TRUE(status) << row.name;
    EXPECT_EQ(*status, row.verified ? 0 : 1) << row.name
                                             << " (0: verified, 1: the trust text, 2: "
                                                "another failure)";
  }
}
#endif

}  // namespace
}  // namespace olvaro
