#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "devservice/service.h"
#include "temp_home.h"

namespace olvaro::test {

// Credentials of the test account, in-process and for the real program; failure texts must never
// show them.
namespace account {
inline constexpr const char* EMAIL = "kunde@example.de";
inline constexpr const char* PASSWORD = "pw-GEHEIM-42";
inline constexpr const char* TOKEN = "tok-GEHEIM-42";
inline constexpr const char* DEVICE_SESSION = "ds-GEHEIM-42";
}  // namespace account
using namespace account;

// Accounts: the test account, one without a configuration (neu@example.de) and one blocked
// (gesperrt@example.de, detail "Konto gesperrt."); all with PASSWORD.
devservice::Config test_config();

// The bytes the test service serves as setup package.
std::string test_package();

devservice::CannedAnswer canned(
    int status, const std::string& body,
    devservice::CannedAnswer::Behaviour behaviour = devservice::CannedAnswer::Behaviour::normal);

// A redirect (302) to location, carrying body.
devservice::CannedAnswer redirect(const std::string& location, const std::string& body);

// A fresh HOME and a running stand-in service on 127.0.0.1 that SERVER points to.
class ServiceTest : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<devservice::Service> service;
};

// Certificates made for this test run (in a temporary folder, removed at the end).
struct TestCerts {
  std::filesystem::path ca;                     // the CA the tests trust
  std::filesystem::path good_cert, good_key;    // for 127.0.0.1, signed by ca
  std::filesystem::path other_cert, other_key;  // for other.example, signed by ca
  std::filesystem::path self_cert, self_key;    // for 127.0.0.1, self-signed
  std::filesystem::path expired_cert;           // for 127.0.0.1 (good_key), signed by ca, 2020
  std::filesystem::path future_cert;            // for 127.0.0.1 (good_key), signed by ca, 2099
};
const TestCerts& test_certs();
void remove_test_certs();

// The system's roots with the test CA added, in folder: every root of /etc/ssl/certs under its
// hashed name, and their bundle ca-certificates.crt, whose path it gives.
std::filesystem::path system_roots_with_test_ca(const std::filesystem::path& folder);

}  // namespace olvaro::test
