// Verifying the server: its certificate and host name checked against the trusted roots (the
// system's, or a CA file of the tests), and the parsed store kept for the run where libcurl can.
#pragma once

#include <string>

#include "server/libcurl.h"

namespace olvaro {

// Sets up the handle to verify the server against ca_file ("" for the system's roots); keep_store:
// libcurl may keep the parsed store for the multi handle (7.87 and later).
void verify_server(CURL* handle, const std::string& ca_file, bool keep_store);

}  // namespace olvaro
