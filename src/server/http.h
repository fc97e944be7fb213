#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace olvaro {

// Sets up the HTTP client library; call once at program start, before any thread exists.
void http_global_init();

// One request to the web service. The address is SERVER followed directly by path.
struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;     // form-encoded, in this order
  std::optional<std::pair<std::string, std::string>> cookie;  // name and value
  std::optional<std::string> json_body;                       // sent as application/json
  // Bounds the connecting and each single wait for data, never the whole exchange.
  std::chrono::milliseconds limit{15000};
  // Bounds the whole exchange, counted like limit; 0: no bound.
  std::chrono::milliseconds whole_limit{0};
  std::size_t max_answer_bytes = 0;  // headers and body together; 0: no bound
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string address;   // without the query
  std::string location;  // where a redirect points, without its query; "" for none
};

// A failure text as the user reads it: what happened and what to do, then on a line of its own
// "Details: " and the detail for support (the party, its address without path or query, the code).
std::string failure_text(const std::string& what, const std::string& detail);

// The server answered with a redirect (300 to 399, to location: "" when it names none), which is
// never followed, or with a client or server error status (400 to 599).
class HttpStatusError : public std::runtime_error {
 public:
  HttpStatusError(long status, const std::string& address, const std::string& location = "");
  long status() const { return status_; }

 private:
  long status_;
};

// No answer arrived: bad address, refused scheme, name look-up, connection, TLS, time limit.
class TransportError : public std::runtime_error {
 public:
  enum class Kind {
    bad_address,
    insecure,  // plain http to a host that is not a loopback address
    resolve,
    connect,
    tls,
    timeout,
    interrupted,    // the connection broke off
    bad_answer,     // the answer was no HTTP answer that could be read
    too_large,      // beyond the request's bound
    proxy,          // the proxy refused to carry the request
    out_of_memory,  // the answer did not fit into memory
    bad_request,    // a cookie value that would change the request's form
    other,
  };
  TransportError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The answer went beyond the request's bound; what came past the bound was not kept.
class AnswerTooLargeError : public TransportError {
 public:
  AnswerTooLargeError(long status, const std::string& text)
      : TransportError(Kind::too_large, text), status_(status) {}
  // The answer's status; 0 when the bound was passed before the status line.
  long status() const { return status_; }

 private:
  long status_;
};

// The answer's body is not the JSON object that the exchange expects.
class JsonAnswerError : public std::runtime_error {
 public:
  explicit JsonAnswerError(const std::string& address);
};

// Sends the request once on a connection of its own (no connection, cookie or TLS session kept
// from an earlier one, no redirect followed) and returns the answer whatever its status. No more
// than the limit passes without data. Plain http never goes through a proxy; https goes through the
// proxy that the environment names. Throws TransportError (AnswerTooLargeError past
// max_answer_bytes) and std::bad_alloc; failure texts never show the query, the cookie, the body or
// a proxy's credentials.
HttpResponse http_request(const HttpRequest& request);

// Throws HttpStatusError for a redirect (300 to 399) and for a status from 400 to 599.
void raise_for_status(const HttpResponse& response);

// The body read as a JSON object; throws JsonAnswerError when it is anything else, holds a NUL
// byte or nests arrays and objects deeper than MAX_JSON_DEPTH (128 levels), and std::bad_alloc.
nlohmann::json parse_json_object(const HttpResponse& response);

// The application/x-www-form-urlencoded form of the pairs.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Whether host (as written in an address) is 127.0.0.0/8, ::1 or localhost.
bool is_loopback_host(const std::string& host);

}  // namespace olvaro
