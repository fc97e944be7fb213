// The roots that each request verifies its server with: the store built once per run from the
// system's trust settings, or libcurl's own default.
#pragma once

#include <curl/curl.h>

#include <string>

namespace olvaro {

// Sets the roots for verifying the server `host` on the handle: the store that the system's trust
// settings make of libcurl's default roots for that host, built at the run's first request to it;
// else libcurl's default, looked up one by one where it is a folder of roots by hashed name.
// libcurl keeps a parsed file for the run where it can.
void set_trust_roots(CURL* handle, const std::string& host);

}  // namespace olvaro
