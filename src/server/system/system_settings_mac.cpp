// The Mac's trust settings (Security framework) and proxy settings (CFNetwork), read into plain
// values.
#include "server/system/system_settings.h"

#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <cstring>
#include <utility>

namespace olvaro {
namespace {

std::string text_of(CFStringRef text) {
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool has_type(CFTypeRef value, CFTypeID type) {
  return value != nullptr && CFGetTypeID(value) == type;
}

// A constraint as the trust daemon compares it (Security, trust/trustd/SecPolicyServer.c,
// SecPVCMeetsConstraint): one that is no dictionary, or names a component in a type that the
// daemon cannot compare, matches no request, as one for another policy.
TrustSetting setting_of(CFTypeRef value) {
  const TrustSetting matches_nothing{.policy = TrustSetting::Policy::other};
  if (!has_type(value, CFDictionaryGetTypeID())) return matches_nothing;
  const auto constraint = static_cast<CFDictionaryRef>(value);
  TrustSetting setting;
  const CFTypeRef policy = CFDictionaryGetValue(constraint, kSecTrustSettingsPolicy);
  if (policy != nullptr) {
    if (!has_type(policy, SecPolicyGetTypeID())) return matches_nothing;
    setting.policy = TrustSetting::Policy::other;
    // The properties name the SSL client's and server's policies by the SSL policy's OID, as the
    // daemon's SecPolicyGetCompatibilityOidString does (SecPolicy.c).
    const CFDictionaryRef properties =
        SecPolicyCopyProperties(static_cast<SecPolicyRef>(const_cast<void*>(policy)));
    if (properties != nullptr) {
      const CFTypeRef oid = CFDictionaryGetValue(properties, kSecPolicyOid);
      if (oid != nullptr && CFEqual(oid, kSecPolicyAppleSSL)) {
        setting.policy = TrustSetting::Policy::ssl;
      }
      CFRelease(properties);
    }
  }
  // The policy's name beside it (SecTrustSettingsPriv.h, kSecTrustSettingsPolicyName).
  const CFTypeRef name = CFDictionaryGetValue(constraint, CFSTR("kSecTrustSettingsPolicyName"));
  if (name != nullptr) {
    if (!has_type(name, CFStringGetTypeID())) return matches_nothing;
    setting.policy_name = text_of(static_cast<CFStringRef>(name));
  }
  // SecPVCContainsString: older systems wrote the string with a NUL at its end, which is dropped.
  const CFTypeRef host = CFDictionaryGetValue(constraint, kSecTrustSettingsPolicyString);
  if (host != nullptr) {
    if (!has_type(host, CFStringGetTypeID())) return matches_nothing;
    const auto text = static_cast<CFStringRef>(host);
    CFIndex length = CFStringGetLength(text);
    if (length > 0 && CFStringGetCharacterAtIndex(text, length - 1) == 0) --length;
    const CFStringRef head = CFStringCreateWithSubstring(nullptr, text, CFRangeMake(0, length));
    if (head == nullptr) return matches_nothing;
    setting.policy_string = text_of(head);
    CFRelease(head);
  }
  // SecPVCContainsTrustSettingsKeyUsage reads a 64-bit number.
  const CFTypeRef key_usage = CFDictionaryGetValue(constraint, kSecTrustSettingsKeyUsage);
  if (key_usage != nullptr) {
    SInt64 usage = 0;
    if (!has_type(key_usage, CFNumberGetTypeID()) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(key_usage), kCFNumberSInt64Type, &usage)) {
      return matches_nothing;
    }
    setting.key_usage = usage;
  }
  setting.application = CFDictionaryContainsKey(constraint, kSecTrustSettingsApplication);
  // SecPVCGetTrustSettingsResultFromConstraint: a result that is no 32-bit number is TrustRoot.
  SInt32 result = kSecTrustSettingsResultTrustRoot;
  const CFTypeRef number = CFDictionaryGetValue(constraint, kSecTrustSettingsResult);
  if (!has_type(number, CFNumberGetTypeID()) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &result)) {
    result = kSecTrustSettingsResultTrustRoot;
  }
  switch (result) {
    case kSecTrustSettingsResultTrustRoot:
      setting.result = TrustSetting::Result::trust_root;
      break;
    case kSecTrustSettingsResultTrustAsRoot:
      setting.result = TrustSetting::Result::trust_as_root;
      break;
    case kSecTrustSettingsResultDeny:
      setting.result = TrustSetting::Result::deny;
      break;
    default:
      setting.result = TrustSetting::Result::unspecified;
  }
  return setting;
}

// A root issued itself: its normalised issuer is its normalised subject.
bool is_root(SecCertificateRef certificate) {
  const CFDataRef subject = SecCertificateCopyNormalizedSubjectSequence(certificate);
  const CFDataRef issuer = SecCertificateCopyNormalizedIssuerSequence(certificate);
  const bool root = subject != nullptr && issuer != nullptr && CFEqual(subject, issuer);
  if (subject != nullptr) CFRelease(subject);
  if (issuer != nullptr) CFRelease(issuer);
  return root;
}

std::vector<CertificateTrust> domain_trust(SecTrustSettingsDomain domain) {
  std::vector<CertificateTrust> found;
  CFArrayRef certificates = nullptr;
  if (SecTrustSettingsCopyCertificates(domain, &certificates) != errSecSuccess ||
      certificates == nullptr) {
    return found;
  }
  for (CFIndex i = 0; i < CFArrayGetCount(certificates); ++i) {
    const CFTypeRef item = CFArrayGetValueAtIndex(certificates, i);
    if (!has_type(item, SecCertificateGetTypeID())) continue;
    const auto certificate = static_cast<SecCertificateRef>(const_cast<void*>(item));
    CFArrayRef settings = nullptr;
    if (SecTrustSettingsCopyTrustSettings(certificate, domain, &settings) != errSecSuccess ||
        settings == nullptr) {
      continue;
    }
    CertificateTrust trust;
    const bool readable = has_type(settings, CFArrayGetTypeID());
    for (CFIndex k = 0; readable && k < CFArrayGetCount(settings); ++k) {
      trust.settings.push_back(setting_of(CFArrayGetValueAtIndex(settings, k)));
    }
    CFRelease(settings);
    if (!readable) continue;
    trust.root = is_root(certificate);
    const CFDataRef der = SecCertificateCopyData(certificate);
    if (der == nullptr) continue;
    trust.der.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(der)),
                     static_cast<std::size_t>(CFDataGetLength(der)));
    CFRelease(der);
    found.push_back(std::move(trust));
  }
  CFRelease(certificates);
  return found;
}

}  // namespace

TrustDomains system_trust_settings() {
  return {domain_trust(kSecTrustSettingsDomainUser), domain_trust(kSecTrustSettingsDomainAdmin)};
}

ProxySettings system_proxy_settings() {
  ProxySettings settings;
  const CFDictionaryRef proxies = CFNetworkCopySystemProxySettings();
  if (proxies == nullptr) return settings;
  const std::pair<CFStringRef, const char*> keys[] = {
      {kCFNetworkProxiesHTTPSEnable, "HTTPSEnable"},
      {kCFNetworkProxiesHTTPSProxy, "HTTPSProxy"},
      {kCFNetworkProxiesHTTPSPort, "HTTPSPort"},
      {kCFNetworkProxiesSOCKSEnable, "SOCKSEnable"},
      {kCFNetworkProxiesSOCKSProxy, "SOCKSProxy"},
      {kCFNetworkProxiesSOCKSPort, "SOCKSPort"},
      {kCFNetworkProxiesExceptionsList, "ExceptionsList"},
      {kCFNetworkProxiesExcludeSimpleHostnames, "ExcludeSimpleHostnames"},
  };
  for (const auto& [key, name] : keys) {
    const CFTypeRef value = CFDictionaryGetValue(proxies, key);
    if (value == nullptr) continue;
    if (CFGetTypeID(value) == CFStringGetTypeID()) {
      settings[name] = text_of(static_cast<CFStringRef>(value));
    } else if (CFGetTypeID(value) == CFNumberGetTypeID()) {
      long long number = 0;
      if (CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number)) {
        settings[name] = std::to_string(number);
      }
    } else if (CFGetTypeID(value) == CFArrayGetTypeID()) {
      const auto list = static_cast<CFArrayRef>(value);
      std::string joined;
      for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        const CFTypeRef entry = CFArrayGetValueAtIndex(list, i);
        if (CFGetTypeID(entry) != CFStringGetTypeID()) continue;
        joined += (joined.empty() ? "" : ",") + text_of(static_cast<CFStringRef>(entry));
      }
      settings[name] = joined;
    }
  }
  CFRelease(proxies);
  return settings;
}

}  // namespace olvaro
