// Verifying the server: its certificate and host name checked against the trusted roots (the
// system's as its trust settings leave them; see trust_store.h).
#pragma once

#include <string>

#include "server/system/libcurl.h"

namespace olvaro {

// Sets up the handle to verify the server `host` against the system's roots, with what its trust
// settings change for it, and to speak TLS 1.2 or newer with the server and an https proxy.
void verify_server(CURL* handle, const std::string& host);

}  // namespace olvaro
