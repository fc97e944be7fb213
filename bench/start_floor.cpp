// The least a returning user's start can cost: initialise libcurl and make the two requests, each
// on a fresh handle. Usage: start_floor BASE_ADDRESS
#include <curl/curl.h>

#include <string>

namespace {

size_t keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

void get(const std::string& address) {
  CURL* handle = curl_easy_init();
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  get(std::string(argv[1]) + "/api/desktop/version");
  get(std::string(argv[1]) + "/api/desktop/announcement");
  return 0;
}
