#include "server/system/trust_settings.h"

#include <set>

#include "server/system/network_match.h"

namespace olvaro {
namespace {

// The request that a TLS server's chain is verified for, as Apple's trust daemon (Security,
// trust/trustd) sees it: the policy of SecPolicyCreateSSL(true, host), whose compatibility OID is
// the SSL policy's and whose name is "sslServer", with the host name among its options and no key
// use of its own; the certificate that would be the anchor signs certificates
// (kSecTrustSettingsKeyUseSignCert).
constexpr const char* SERVER_POLICY_NAME = "sslServer";
constexpr std::int64_t KEY_USE_ANY = 0xffffffff;
constexpr std::int64_t KEY_USE_SIGN_CERT = 0x08;

// SecPolicyServer.c, SecPVCMeetsConstraint: every component that the constraint names matches.
bool meets(const TrustSetting& setting, std::string_view host) {
  // SecPVCContainsPolicy: the policy by its OID, its name, or both.
  const bool policy_named = setting.policy != TrustSetting::Policy::any || setting.policy_name;
  if (setting.policy == TrustSetting::Policy::other ||
      (setting.policy_name && *setting.policy_name != SERVER_POLICY_NAME)) {
    return false;
  }
  // SecPVCContainsString: compared, regardless of case, with the host of a policy that matched; a
  // constraint that names no policy has none to compare with.
  if (setting.policy_string &&
      (!policy_named || ascii_lower(*setting.policy_string) != ascii_lower(std::string(host)))) {
    return false;
  }
  // SecPVCContainsTrustSettingsKeyUsage: read as a 64-bit number; any use, or exactly the uses of
  // the request in its low 32 bits.
  if (setting.key_usage && *setting.key_usage != KEY_USE_ANY &&
      (*setting.key_usage & 0xffffffff) != KEY_USE_SIGN_CERT) {
    return false;
  }
  // SecPVCCallerIsApplication: the launcher is none of the applications a constraint names.
  return !setting.application;
}

enum class Verdict { none, trusted, denied };

// SecPolicyServer.c, SecPVCIsAnchorPerConstraints and SecPVCGetTrustSettingsResult: an empty list
// makes a root an anchor; else the first constraint that the request meets decides, and only a
// TrustRoot on a root or a TrustAsRoot on another certificate makes an anchor. Unspecified and
// every other result decide that it is none, and no later constraint is read.
Verdict ssl_verdict(const CertificateTrust& certificate, std::string_view host) {
  using Result = TrustSetting::Result;
  if (certificate.settings.empty()) return certificate.root ? Verdict::trusted : Verdict::none;
  for (const TrustSetting& setting : certificate.settings) {
    if (!meets(setting, host)) continue;
    if (setting.result == Result::deny) return Verdict::denied;
    const Result anchor = certificate.root ? Result::trust_root : Result::trust_as_root;
    return setting.result == anchor ? Verdict::trusted : Verdict::none;
  }
  return Verdict::none;
}

}  // namespace

// SecCertificateSource.c, SecLegacyAnchorSourceCopyUsageConstraints: "admin trust settings overrule
// user trust settings"; the user's count only for a certificate that has none in the admin domain.
TrustChanges ssl_trust_changes(const TrustDomains& domains, std::string_view host) {
  std::set<std::string> in_admin;
  for (const CertificateTrust& certificate : domains.admin) in_admin.insert(certificate.der);
  TrustChanges changes;
  std::set<std::string> decided;
  const auto decide = [&](const CertificateTrust& certificate) {
    const Verdict verdict = ssl_verdict(certificate, host);
    if (verdict == Verdict::none || !decided.insert(certificate.der).second) return;
    (verdict == Verdict::trusted ? changes.trusted : changes.denied).push_back(certificate.der);
  };
  for (const CertificateTrust& certificate : domains.admin) decide(certificate);
  for (const CertificateTrust& certificate : domains.user) {
    if (!in_admin.contains(certificate.der)) decide(certificate);
  }
  return changes;
}

std::optional<std::vector<std::string>> store_roots(const TrustChanges& changes,
                                                    const std::vector<std::string>& default_roots) {
  const std::set<std::string> denied(changes.denied.begin(), changes.denied.end());
  std::set<std::string> taken;
  std::vector<std::string> roots;
  bool changed = false;
  for (const std::string& root : default_roots) {
    if (denied.contains(root)) {
      changed = true;
    } else if (taken.insert(root).second) {
      roots.push_back(root);
    }
  }
  for (const std::string& root : changes.trusted) {
    if (taken.insert(root).second) {
      roots.push_back(root);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return roots;
}

}  // namespace olvaro
