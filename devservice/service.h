#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace olvaro::devservice {

struct Account {
  std::string email;
  std::string password;
  std::string token;
  std::string device_session;
  bool configured = true;  // false: the download answers 404
  std::string blocked;     // not empty: the login answers 403 with this "detail"
};

// An answer the service gives for one path in place of its normal handling.
struct CannedAnswer {
  enum class Behaviour {
    normal,   // status and body at once
    silent,   // never answers
    drip,     // headers, then one byte of the body after each interval
    cut,      // headers announcing one byte more than the body, then the connection is closed
    endless,  // a chunked body that repeats the body until the client gives up
  };
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::multimap<std::string, std::string> headers;  // further headers, such as Set-Cookie
  Behaviour behaviour = Behaviour::normal;
  std::chrono::milliseconds interval{250};
};

struct Config {
  std::vector<Account> accounts;
  std::string package;          // the ZIP archive that /api/download/my serves
  nlohmann::json version;       // null: no "version" member
  nlohmann::json changelog;     // null: no "changelog" member
  nlohmann::json announcement;  // the "announcement" member, null when there is none
  std::map<std::string, CannedAnswer> answers;  // by path
};

// Reads a config file (see demo/config.json); "package" names a folder, which is zipped, or a ZIP
// file, relative to the config file's folder. Throws std::runtime_error.
Config load_config(const std::filesystem::path& file);

// A ZIP archive of everything below folder, names relative to it, file modes kept.
std::string zip_folder(const std::filesystem::path& folder);

struct Tls {
  std::filesystem::path cert;  // PEM certificate chain
  std::filesystem::path key;   // PEM private key
};

// One request as the service received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;
  std::multimap<std::string, std::string> params;
  std::string cookie;  // the Cookie header
  std::string content_type;
  std::string body;
  int remote_port = 0;  // tells the connections apart
};

// TLS handshakes the service has completed, and how many of them resumed an earlier session.
struct Handshakes {
  long completed = 0;
  long resumed = 0;
};

// The stand-in of the maker's web service on 127.0.0.1.
class Service {
 public:
  explicit Service(Config config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts listening (port 0: one the system picks) and returns the port; throws on failure.
  int start(int port = 0, const std::optional<Tls>& tls = std::nullopt);
  // Ends every pending answer and stops listening.
  void stop();

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string address() const;

  void set_answer(const std::string& path, CannedAnswer answer);
  std::vector<RecordedRequest> requests() const;
  Handshakes handshakes() const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  void serve_canned(const CannedAnswer& answer, httplib::Response& response);
  void login(const httplib::Request& request, httplib::Response& response) const;
  void download(const httplib::Request& request, httplib::Response& response) const;
  // Waits for the duration; false when the service is stopping.
  bool pause(std::chrono::milliseconds duration);

  Config config_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> listener_ended_ = false;
  int port_ = 0;
  bool tls_ = false;
  ssl_ctx_st* tls_context_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

}  // namespace olvaro::devservice
