// The least a returning user's start can cost: initialise libcurl and make the two requests, each
// on a fresh handle. With a CA file or folder, https trusts that instead of the system's roots.
// Usage: start_floor BASE_ADDRESS [--cafile FILE | --capath FOLDER]
#include <curl/curl.h>

#include <string>

namespace {

size_t keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string ca_option, ca_value;

void get(const std::string& address) {
  CURL* handle = curl_easy_init();
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  if (ca_option == "--cafile") {
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_value.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  } else if (ca_option == "--capath") {
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, ca_value.c_str());
  }
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc == 4) {
    ca_option = argv[2];
    ca_value = argv[3];
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  get(std::string(argv[1]) + "/api/desktop/version");
  get(std::string(argv[1]) + "/api/desktop/announcement");
  return 0;
}
