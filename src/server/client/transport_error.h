// The failures of a request: how libcurl's result codes and the answer's state become a
// TransportError, in words that name the proxy where one carried the request.
#pragma once

#include <chrono>
#include <string>

#include "server/client/answer_buffer.h"
#include "server/http.h"
#include "server/system/libcurl.h"

namespace olvaro {

// Where a transfer failed: its limit, its address (without the query), the proxy that carried it
// (host and port, "" for none, and its scheme), the proxy's answer to the tunnel request (0 for
// none), the TLS library's verdicts on the server's and the proxy's certificates (OpenSSL's
// X509_V_* codes, 0 for none or valid), and what the limit cut short.
struct FailureScene {
  enum class Pending {
    answer,        // no data came for the limit
    server_name,   // the server's name was still being looked up
    proxy_name,    // the proxy's name was still being looked up
    whole_answer,  // the whole exchange's bound passed
  };
  std::chrono::milliseconds limit;
  std::string address;
  std::string proxy;
  std::string proxy_scheme;
  long proxy_status = 0;
  long verify_result = 0;
  long proxy_verify_result = 0;
  Pending pending = Pending::answer;
  std::chrono::milliseconds whole_limit{0};
};

// The time limit in words: "1 Sekunde", "3 Sekunden", "300 Millisekunden".
std::string duration_text(std::chrono::milliseconds limit);

// The address as failure texts show it: scheme, host and port, without user information, path
// or query; "" for no address.
std::string origin_of(const std::string& address);

// The failure of a transfer that ended with code, in words that name the party that failed: the
// proxy until it has answered the tunnel request (a SOCKS proxy: until its handshake is done),
// else the server; the detail names the server, the proxy where one carried the request, and
// libcurl's code.
TransportError transport_failure(CURLcode code, const Transfer& transfer,
                                 const FailureScene& scene);

// The failure of an answer that went beyond the request's bound; status is the answer's.
AnswerTooLargeError too_large_failure(long status, const FailureScene& scene);

}  // namespace olvaro
