// The trust settings that the system keeps for certificates in its user and admin domains, and the
// roots they leave for verifying a TLS server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvaro {

// One usage constraint of a certificate's trust settings, as the system gives it. A value that the
// system's trust evaluation cannot compare (one of another type) stands as Policy::other: that
// constraint matches no request.
struct TrustSetting {
  enum class Policy { any, ssl, other };  // none named, the SSL policy, another one
  // unspecified also stands for every number that is no result of its own (0, 5, ...).
  enum class Result { trust_root, trust_as_root, deny, unspecified };
  Policy policy = Policy::any;
  Result result = Result::trust_root;             // also where the constraint names none
  std::optional<std::string> policy_name = {};    // "sslServer", "sslClient", ...
  std::optional<std::string> policy_string = {};  // with the SSL policy, a host name
  std::optional<std::int64_t> key_usage = {};     // key-use bits; 0xffffffff: any use
  bool application = false;                       // limited to one application
};

// A certificate (DER) with its trust settings in one domain; an empty list: trusted as a root for
// every use, where it is a root.
struct CertificateTrust {
  std::string der;
  std::vector<TrustSetting> settings;
  bool root = true;  // its normalised subject is its issuer
};

struct TrustDomains {
  std::vector<CertificateTrust> user;
  std::vector<CertificateTrust> admin;
};

// The certificates (DER, each once) that the settings make roots for verifying the TLS server
// `host`, and those they deny, decided as the system's trust daemon decides: a certificate's admin
// settings, where it has any, else its user settings; of those the first constraint that the
// request meets, whatever its result. Only a root with TrustRoot or another certificate with
// TrustAsRoot is trusted; Deny denies; anything else decides nothing.
struct TrustChanges {
  std::vector<std::string> trusted;
  std::vector<std::string> denied;
};
TrustChanges ssl_trust_changes(const TrustDomains& domains, std::string_view host);

// The default roots without the denied ones, then the trusted ones, each once; nothing when that
// leaves the default roots as they are.
std::optional<std::vector<std::string>> store_roots(const TrustChanges& changes,
                                                    const std::vector<std::string>& default_roots);

}  // namespace olvaro
