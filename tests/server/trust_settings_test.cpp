// Which roots the Mac's trust settings leave for verifying a web server, and the PEM text that
// carries them to libcurl.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/system/pem.h"
#include "server/system/trust_settings.h"
#include "service_fixture.h"

namespace olvaro {
namespace {

using Policy = TrustSetting::Policy;
using Result = TrustSetting::Result;
using Roots = std::optional<std::vector<std::string>>;

// Certificates stand here as short byte strings: the decision compares bytes only.
const std::vector<std::string> SYSTEM_ROOTS = {"system-1", "system-2"};
constexpr std::string_view HOST = "www.getolvaro.de";

TrustSetting ssl(Result result) {
  return {.policy = Policy::ssl, .result = result};
}

// A certificate that another one issued (an intermediate); the others in the table are roots.
CertificateTrust issued(const std::string& der, std::vector<TrustSetting> settings) {
  return {der, std::move(settings), false};
}

struct TrustCase {
  const char* name;
  TrustDomains domains;
  Roots roots;  // nothing: libcurl keeps its default
};

void PrintTo(const TrustCase& row, std::ostream* out) {
  *out << row.name;
}

class TrustTable : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTable, RootsOfTheStore) {
  EXPECT_EQ(store_roots(ssl_trust_changes(GetParam().domains, HOST), SYSTEM_ROOTS),
            GetParam().roots);
}

// The rows follow Apple's trust daemon (Security, trust/trustd): SecCertificateSource.c
// SecLegacyAnchorSourceCopyUsageConstraints (whose domain), SecPolicyServer.c
// SecPVCGetTrustSettingsResult and SecPVCMeetsConstraint (which constraint), and
// SecPVCIsAnchorPerConstraints (which result makes an anchor), for a TLS server's certificate chain
// to HOST.
const Roots WITH_FIRMA = std::vector<std::string>{"system-1", "system-2", "firma"};
const Roots WITH_ZWISCHEN = std::vector<std::string>{"system-1", "system-2", "zwischen"};
const Roots WITHOUT_SYSTEM_1 = std::vector<std::string>{"system-2"};

const TrustCase TRUST_CASES[] = {
    {"NoSettings", {}, std::nullopt},
    {"EmptySettingsTrustAsRootForEverything", {{{"firma", {}}}, {}}, WITH_FIRMA},
    {"TrustedAsRootForSsl", {{}, {{"firma", {ssl(Result::trust_root)}}}}, WITH_FIRMA},
    {"TrustAsRootWithoutPolicy",
     {{issued("zwischen", {{.result = Result::trust_as_root}})}, {}},
     WITH_ZWISCHEN},
    {"TrustAsRootOnARoot", {{{"firma", {ssl(Result::trust_as_root)}}}, {}}, std::nullopt},
    {"TrustRootOnAnIssuedCertificate",
     {{issued("zwischen", {ssl(Result::trust_root)})}, {}},
     std::nullopt},
    {"ResultLeftOutOnAnIssuedCertificate",
     {{issued("zwischen", {{.policy = Policy::ssl}})}, {}},
     std::nullopt},
    {"EmptySettingsOnAnIssuedCertificate", {{issued("zwischen", {})}, {}}, std::nullopt},
    {"ResultLeftOutMeansTrustRoot", {{{"firma", {{.policy = Policy::ssl}}}}, {}}, WITH_FIRMA},
    {"DeniedIssuedCertificate",
     {{issued("system-2", {ssl(Result::deny)})}, {}},
     std::vector<std::string>{"system-1"}},
    {"DeniedOutsideTheSystemRoots", {{{"fremd", {ssl(Result::deny)}}}, {}}, std::nullopt},
    {"DeniedSystemRoot", {{{"system-1", {{.result = Result::deny}}}}, {}}, WITHOUT_SYSTEM_1},
    {"TrustedSystemRootChangesNothing", {{{"system-2", {}}}, {}}, std::nullopt},
    {"TrustedByBothDomainsAddedOnce", {{{"firma", {}}}, {{"firma", {}}}}, WITH_FIRMA},

    // The first constraint that the request meets decides, whatever its result.
    {"Unspecified", {{{"firma", {ssl(Result::unspecified)}}}, {}}, std::nullopt},
    {"UnspecifiedFirstThenTrustRoot",
     {{{"firma", {ssl(Result::unspecified), ssl(Result::trust_root)}}}, {}},
     std::nullopt},
    {"RootResultOnAnIssuedCertificateThenTrustAsRoot",
     {{issued("zwischen", {ssl(Result::trust_root), ssl(Result::trust_as_root)})}, {}},
     std::nullopt},
    {"DeniedForAnotherPolicyThenTrustedForSsl",
     {{{"firma", {{.policy = Policy::other, .result = Result::deny}, ssl(Result::trust_root)}}},
      {}},
     WITH_FIRMA},
    {"TrustedAsRootForAnotherPolicyOnly",
     {{{"mail", {{.policy = Policy::other}}}}, {}},
     std::nullopt},

    // The administrator's settings of a certificate overrule the user's.
    {"AdminDenialOverUserTrust",
     {{{"system-1", {ssl(Result::trust_root)}}}, {{"system-1", {ssl(Result::deny)}}}},
     WITHOUT_SYSTEM_1},
    {"AdminTrustOverUserDenial",
     {{{"firma", {ssl(Result::deny)}}}, {{"firma", {ssl(Result::trust_root)}}}},
     WITH_FIRMA},
    {"AdminUnspecifiedOverUserDenial",
     {{{"system-1", {ssl(Result::deny)}}}, {{"system-1", {ssl(Result::unspecified)}}}},
     std::nullopt},
    {"AdminDenialOverUserUnspecified",
     {{{"system-1", {ssl(Result::unspecified)}}}, {{"system-1", {ssl(Result::deny)}}}},
     WITHOUT_SYSTEM_1},
    {"AdminEmptySettingsOnAnIssuedCertificateOverUserTrust",
     {{issued("zwischen", {ssl(Result::trust_as_root)})}, {issued("zwischen", {})}},
     std::nullopt},

    // Key use: a 64-bit number; any use, or exactly the signing of certificates that a root does
    // in a server's chain.
    {"KeyUseAny",
     {{{"firma", {{.policy = Policy::ssl, .key_usage = 0xffffffff}}}}, {}},
     WITH_FIRMA},
    {"KeyUseSigningCertificates",
     {{{"firma", {{.policy = Policy::ssl, .key_usage = 0x08}}}}, {}},
     WITH_FIRMA},
    {"KeyUseSignatureOnlyPassedOver",
     {{{"firma", {{.result = Result::deny, .key_usage = 0x01}, ssl(Result::trust_root)}}}, {}},
     WITH_FIRMA},
    {"KeyUseMinusOneIsNoAnyPassedOver",
     {{{"firma", {{.result = Result::deny, .key_usage = -1}, ssl(Result::trust_root)}}}, {}},
     WITH_FIRMA},

    // A host name counts with the policy that it belongs to, and for that host only.
    {"PolicyStringOfThisHost",
     {{{"firma", {{.policy = Policy::ssl, .policy_string = "WWW.GetOlvaro.de"}}}}, {}},
     WITH_FIRMA},
    {"PolicyStringOfAnotherHostPassedOver",
     {{{"system-1",
        {{.policy = Policy::ssl, .result = Result::deny, .policy_string = "andere.example"}}}},
      {}},
     std::nullopt},
    {"PolicyStringWithoutPolicyMatchesNothing",
     {{{"firma", {{.policy_string = std::string(HOST)}}}}, {}},
     std::nullopt},
    {"ApplicationConstraintPassedOver",
     {{{"firma", {{.result = Result::deny, .application = true}, ssl(Result::trust_root)}}}, {}},
     WITH_FIRMA},

    // The policy name beside the policy: a TLS server's is "sslServer".
    {"PolicyNameOfTheServer",
     {{{"firma", {{.policy = Policy::ssl, .policy_name = "sslServer"}}}}, {}},
     WITH_FIRMA},
    {"PolicyNameWithoutPolicy", {{{"firma", {{.policy_name = "sslServer"}}}}, {}}, WITH_FIRMA},
    {"PolicyNameOfTheClientPassedOver",
     {{{"firma", {{.policy = Policy::ssl, .policy_name = "sslClient"}}}}, {}},
     std::nullopt},
    {"PolicyNameOfTheServerWithAnotherPolicy",
     {{{"firma", {{.policy = Policy::other, .policy_name = "sslServer"}}}}, {}},
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrustTable, ::testing::ValuesIn(TRUST_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

std::string der_of(const std::string& pem_file) {
  const std::string command = "openssl x509 -outform der -in " + pem_file;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string der;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) der.append(buffer, n);
  ::pclose(pipe);
  return der;
}

TEST(Pem, ReadsEachCertificateOfABundleAsOpensslDoes) {
  const std::string ca = test::read_file(test::test_certs().ca);
  const std::string good = test::read_file(test::test_certs().good_cert);
  const std::string bundle = "# Olvaro Test CA\n" + ca +
                             "\n-----BEGIN CERTIFICATE-----\nnicht*base64\n" +
                             "-----END CERTIFICATE-----\nText dazwischen\r\n" + good;
  const std::vector<std::string> expected = {der_of(test::test_certs().ca.string()),
                                             der_of(test::test_certs().good_cert.string())};
  ASSERT_FALSE(expected[0].empty());
  EXPECT_EQ(pem_certificates(bundle), expected);
}

TEST(Pem, WrittenBlocksReadBackWhateverTheLength) {
  for (const std::string& der :
       std::vector<std::string>{"a", "ab", "abc", "abcd", std::string(200, '\xff')}) {
    const std::string block = pem_block(base64_of(der));
    EXPECT_EQ(pem_certificates(block), std::vector<std::string>{der}) << block;
    EXPECT_EQ(pem_bodies(block), std::vector<std::string>{base64_of(der)}) << block;
    EXPECT_EQ(block.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  }
}

TEST(Pem, BodiesAreTheBase64OfWhatOpensslReads) {
  const std::string ca = test::read_file(test::test_certs().ca);
  const std::string der = der_of(test::test_certs().ca.string());
  EXPECT_EQ(pem_bodies(ca), std::vector<std::string>{base64_of(der)});
  // Bits beyond the last byte ("QR==" reads as "QQ==") and lines of another length.
  EXPECT_EQ(pem_bodies("-----BEGIN CERTIFICATE-----\nQR==\n-----END CERTIFICATE-----\n"),
            std::vector<std::string>{"QQ=="});
  EXPECT_EQ(pem_bodies("-----BEGIN CERTIFICATE-----\nQU\nJD\n-----END CERTIFICATE-----\n"),
            std::vector<std::string>{"QUJD"});
}

}  // namespace
}  // namespace olvaro
