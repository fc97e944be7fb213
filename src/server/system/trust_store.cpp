#include "server/system/trust_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "server/system/libcurl.h"
#include "server/system/pem.h"
#include "server/system/system_settings.h"
#include "state/read_file.h"
#include "state/write_all.h"

namespace olvaro {
namespace {

// The trust file of macOS's libcurl, and of Debian's, where libcurl cannot name its own.
#if defined(__APPLE__)
constexpr const char* FALLBACK_CA_FILE = "/etc/ssl/cert.pem";
#else
constexpr const char* FALLBACK_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";
#endif

struct RunStore {
  std::string built;          // the built store's file, "" for none
  int descriptor = -1;        // the built store's open file, which has no name of its own
  std::string default_file;   // libcurl's default roots
  std::string hashed_folder;  // libcurl's default folder, when it holds roots by hashed name
};

std::mutex g_mutex;
std::optional<TrustDomains> g_domains;     // read at the run's first request
std::map<std::string, RunStore> g_stores;  // by host

// libcurl's default file and folder of roots ("" for none, or where libcurl cannot tell).
std::pair<std::string, std::string> curl_defaults() {
  std::pair<std::string, std::string> defaults;
#if defined(OLVARO_HAVE_DEFAULT_CA_INFO)
  CURL* handle = curl_easy_init();
  char* value = nullptr;
  if (handle != nullptr && curl_easy_getinfo(handle, CURLINFO_CAINFO, &value) == CURLE_OK &&
      value != nullptr) {
    defaults.first = value;
  }
  value = nullptr;
  if (handle != nullptr && curl_easy_getinfo(handle, CURLINFO_CAPATH, &value) == CURLE_OK &&
      value != nullptr) {
    defaults.second = value;
  }
  curl_easy_cleanup(handle);
#endif
  return defaults;
}

// Whether the folder holds certificates under their subject's hash ("5ad8a5d6.0").
bool is_hashed_folder(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 10 && name.ends_with(".0") &&
        name.find_first_not_of("0123456789abcdef") == 8) {
      return true;
    }
  }
  return false;
}

// Writes the text into a private file that is unlinked at once and stays open for the
// run, so that no run leaves it behind; its name is the open descriptor's. Nothing when it cannot
// be written.
std::optional<std::pair<std::string, int>> write_store(const std::string& text) {
  const char* folder = std::getenv("TMPDIR");
  std::string name =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/olvaro-roots-XXXXXX";
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return std::nullopt;
  ::unlink(name.c_str());
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  if (write_all(descriptor, text) != 0) {
    ::close(descriptor);
    return std::nullopt;
  }
  return std::pair{"/dev/fd/" + std::to_string(descriptor), descriptor};
}

RunStore build_store(const TrustDomains& domains, const std::string& host) {
  RunStore store;
  std::string folder;
  std::tie(store.default_file, folder) = curl_defaults();
  if (!folder.empty() && is_hashed_folder(folder)) store.hashed_folder = folder;

  TrustChanges changes = ssl_trust_changes(domains, host);
  if (changes.trusted.empty() && changes.denied.empty()) return store;
  // Certificates are compared and written as their base64 text: the default roots need no
  // decoding that way.
  for (auto* list : {&changes.trusted, &changes.denied}) {
    for (std::string& certificate : *list) certificate = base64_of(certificate);
  }
  const std::string defaults = store.default_file.empty() ? FALLBACK_CA_FILE : store.default_file;
  std::string text = read_regular_file(defaults).value_or("");
  const std::vector<std::string> default_roots = pem_bodies(text);
  const auto roots = store_roots(changes, default_roots);
  if (!roots) return store;
  // Where the store only adds roots, the default file stands in it as it is.
  std::size_t kept = 0;
  if (roots->size() >= default_roots.size() &&
      std::equal(default_roots.begin(), default_roots.end(), roots->begin())) {
    kept = default_roots.size();
    text += '\n';
  } else {
    text.clear();
  }
  for (std::size_t i = kept; i < roots->size(); ++i) text += pem_block((*roots)[i]);
  if (auto written = write_store(text)) {
    std::tie(store.built, store.descriptor) = *written;
  } else {
    // Without the store a denied root would count again: verify against no root at all instead.
    store.built = "/dev/null";
  }
  return store;
}

RunStore run_store(const std::string& host) {
  const std::lock_guard lock(g_mutex);
  if (!g_domains) g_domains = system_trust_settings();
  auto found = g_stores.find(host);
  if (found == g_stores.end()) found = g_stores.emplace(host, build_store(*g_domains, host)).first;
  return found->second;
}

}  // namespace

void set_trust_roots(CURL* handle, const std::string& host) {
  const RunStore store = run_store(host);
  bool cache = false;
#if defined(OLVARO_HAVE_CA_CACHE)
  cache = curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, -1L) == CURLE_OK;
#endif
  if (!store.built.empty()) {
    // libcurl reads the file anew where it keeps no store: from its start each time.
    if (store.descriptor >= 0) ::lseek(store.descriptor, 0, SEEK_SET);
    curl_easy_setopt(handle, CURLOPT_CAINFO, store.built.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  } else if (!store.hashed_folder.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, store.hashed_folder.c_str());
  } else if (cache && !store.default_file.empty()) {
    // libcurl keeps the store it parsed from a file only when no folder is searched beside it.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
}

}  // namespace olvaro
