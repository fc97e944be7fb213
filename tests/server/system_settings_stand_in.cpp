// Tests only: the system's settings as a Mac might keep them, linked into a test program in place
// of the system's reader. Each read takes OLVARO_TEST_SETTINGS_DELAY_MS milliseconds where that is
// set; the settings are those a test gave (system_settings_stand_in.h), and beside them the user
// domain trusts as roots the certificates of the PEM file OLVARO_TEST_TRUSTED_ROOTS and denies
// those of OLVARO_TEST_DENIED_ROOTS, for TLS servers.
#include "system_settings_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "server/system/pem.h"
#include "server/system/system_settings.h"
#include "service_fixture.h"

namespace olvaro {
namespace {

std::mutex g_mutex;
TrustDomains g_trust;
ProxySettings g_proxy;
bool g_trust_read = false;
bool g_proxy_read = false;

void take_time() {
  if (const char* delay = std::getenv("OLVARO_TEST_SETTINGS_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }
}

std::vector<std::string> certificates_in(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return pem_certificates(text.str());
}

void add(TrustDomains& domains, const char* variable, TrustSetting::Result result) {
  const char* file = std::getenv(variable);
  if (file == nullptr) return;
  for (std::string& der : certificates_in(file)) {
    domains.user.push_back(
        {std::move(der), {{.policy = TrustSetting::Policy::ssl, .result = result}}});
  }
}

}  // namespace

TrustDomains system_trust_settings() {
  take_time();
  TrustDomains domains;
  {
    const std::lock_guard lock(g_mutex);
    g_trust_read = true;
    domains = g_trust;
  }
  add(domains, "OLVARO_TEST_TRUSTED_ROOTS", TrustSetting::Result::trust_root);
  add(domains, "OLVARO_TEST_DENIED_ROOTS", TrustSetting::Result::deny);
  return domains;
}

ProxySettings system_proxy_settings() {
  take_time();
  const std::lock_guard lock(g_mutex);
  g_proxy_read = true;
  return g_proxy;
}

namespace test {

void use_system_trust_settings(const TrustDomains& domains) {
  const std::lock_guard lock(g_mutex);
  EXPECT_FALSE(g_trust_read) << "this run has read the trust settings already: run each case in a "
                                "process of its own, as ctest does";
  g_trust = domains;
}

void use_system_proxy_settings(const ProxySettings& settings) {
  const std::lock_guard lock(g_mutex);
  EXPECT_FALSE(g_proxy_read) << "this run has read the proxy settings already: run each case in a "
                                "process of its own, as ctest does";
  g_proxy = settings;
}

void trust_test_ca() {
  const auto roots = certificates_in(test_certs().ca.string());
  ASSERT_EQ(roots.size(), 1u);
  use_system_trust_settings({{{roots[0], {}}}, {}});
}

}  // namespace test
}  // namespace olvaro
