#include "devservice/service.h"

#include <httplib.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace olvaro::devservice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Datei nicht lesbar: " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The server's OpenSSL context. cpp-httplib names it tls_context() from 0.31 on, where
// ssl_context() is deprecated (and gone from 0.43); earlier releases have only ssl_context().
template <typename TlsServer>
SSL_CTX* openssl_context(const TlsServer& server) {
  if constexpr (requires { server.tls_context(); }) {
    return static_cast<SSL_CTX*>(server.tls_context());
  } else {
    return server.ssl_context();
  }
}

CannedAnswer canned_answer(const json& entry) {
  CannedAnswer answer;
  answer.status = entry.value("status", 200);
  answer.body = entry.value("body", "");
  answer.content_type = entry.value("content_type", answer.content_type);
  answer.interval = std::chrono::milliseconds(entry.value("interval_ms", 250));
  const std::string behaviour = entry.value("behaviour", "normal");
  if (behaviour == "silent") {
    answer.behaviour = CannedAnswer::Behaviour::silent;
  } else if (behaviour == "drip") {
    answer.behaviour = CannedAnswer::Behaviour::drip;
  } else if (behaviour == "cut") {
    answer.behaviour = CannedAnswer::Behaviour::cut;
  } else if (behaviour == "endless") {
    answer.behaviour = CannedAnswer::Behaviour::endless;
  } else if (behaviour != "normal") {
    throw std::runtime_error("Unbekanntes Verhalten: " + behaviour);
  }
  return answer;
}

void set_json(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// The value of one cookie in a Cookie header, or nothing.
std::optional<std::string> cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

std::string page(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

}  // namespace

Config load_config(const fs::path& file) {
  const json document = json::parse(read_bytes(file), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw std::runtime_error("Konfiguration ist kein JSON-Objekt: " + file.string());
  }
  Config config;
  for (const json& entry : document.value("accounts", json::array())) {
    Account account;
    account.email = text_member(entry, "email");
    account.password = text_member(entry, "password");
    account.token = text_member(entry, "token");
    account.device_session = text_member(entry, "device_session");
    account.configured = entry.value("configured", true);
    account.blocked = text_member(entry, "blocked");
    config.accounts.push_back(account);
  }
  if (const std::string package = text_member(document, "package"); !package.empty()) {
    const fs::path path = file.parent_path() / package;
    config.package = fs::is_directory(path) ? zip_folder(path) : read_bytes(path);
  }
  config.version = document.value("version", json());
  config.changelog = document.value("changelog", json());
  config.announcement = document.value("announcement", json());
  const json answers = document.value("answers", json::object());
  for (const auto& [path, entry] : answers.items()) {
    config.answers[path] = canned_answer(entry);
  }
  return config;
}

std::string zip_folder(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("ZIP-Puffer nicht angelegt");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    throw std::runtime_error("ZIP-Archiv nicht angelegt");
  }
  const auto fail = [&](const std::string& what) {
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error(what);
  };
  for (const fs::path& path : entries) {
    const std::string name = path.lexically_relative(folder).generic_string();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail("Nicht lesbar: " + path.string());
    zip_int64_t index = -1;
    if (S_ISDIR(info.st_mode)) {
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
      if (!source) fail("Nicht lesbar: " + path.string());
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                      ZIP_OPSYS_UNIX, info.st_mode << 16) != 0) {
      fail("Nicht ins Archiv aufgenommen: " + path.string());
    }
  }
  if (zip_close(archive) != 0) fail("ZIP-Archiv nicht geschrieben");

  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    zip_int64_t n = 0;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

Service::Service(Config config) : config_(std::move(config)) {}

Service::~Service() {
  stop();
}

int Service::start(int port, const std::optional<Tls>& tls) {
  if (tls) {
    auto server = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
    if (!server->is_valid()) throw std::runtime_error("Zertifikat oder Schluessel nicht lesbar");
    tls_context_ = openssl_context(*server);
    server_ = std::move(server);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  // Headers and body go out in separate writes; without this a TLS answer waits for the
  // client's delayed acknowledgement of the first.
  server_->set_tcp_nodelay(true);
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) throw std::runtime_error("Port nicht verfuegbar");
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listener_ended_ = true;
  });
  // Until the listener runs, a stop() would not reach it.
  while (!server_->is_running() && !listener_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void Service::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  if (server_) server_->stop();
  if (listener_.joinable()) listener_.join();
}

std::string Service::address() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void Service::set_answer(const std::string& path, CannedAnswer answer) {
  const std::lock_guard lock(mutex_);
  config_.answers[path] = std::move(answer);
}

std::vector<RecordedRequest> Service::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

Handshakes Service::handshakes() const {
  if (tls_context_ == nullptr) return {};
  return {SSL_CTX_sess_accept_good(tls_context_), SSL_CTX_sess_hits(tls_context_)};
}

bool Service::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void Service::handle(const httplib::Request& request, httplib::Response& response) {
  std::optional<CannedAnswer> canned;
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back({request.method,
                         request.target,
                         request.path,
                         {request.params.begin(), request.params.end()},
                         request.get_header_value("Cookie"),
                         request.get_header_value("Content-Type"),
                         request.body,
                         request.remote_port});
    if (const auto it = config_.answers.find(request.path); it != config_.answers.end()) {
      canned = it->second;
    }
  }
  if (canned) return serve_canned(*canned, response);

  const bool get = request.method == "GET";
  const std::string& path = request.path;
  if (path == "/api/desktop/login" && request.method == "POST") {
    login(request, response);
  } else if (path == "/api/download/my" && get) {
    download(request, response);
  } else if (path == "/api/desktop/version" && get) {
    json answer = json::object();
    if (!config_.version.is_null()) answer["version"] = config_.version;
    if (!config_.changelog.is_null()) answer["changelog"] = config_.changelog;
    set_json(response, 200, answer);
  } else if (path == "/api/desktop/announcement" && get) {
    set_json(response, 200, {{"announcement", config_.announcement}});
  } else if (path == "/agb" && get) {
    response.set_content(page("AGB", "Allgemeine Geschaeftsbedingungen (Beispiel)."), "text/html");
  } else if (path == "/datenschutz" && get) {
    response.set_content(page("Datenschutz", "Datenschutzerklaerung (Beispiel)."), "text/html");
  } else if (path == "/download" && get) {
    response.set_content(page("Download", "GetOlvaro fuer macOS (Beispiel)."), "text/html");
  } else {
    set_json(response, 404, {{"detail", "Not Found"}});
  }
}

void Service::serve_canned(const CannedAnswer& answer, httplib::Response& response) {
  using Behaviour = CannedAnswer::Behaviour;
  if (answer.behaviour == Behaviour::silent) {
    pause(std::chrono::hours(24));
    response.status = 503;
    return;
  }
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  const std::string body = answer.body;
  const auto interval = answer.interval;
  switch (answer.behaviour) {
    case Behaviour::normal:
    case Behaviour::silent:
      response.set_content(body, answer.content_type);
      break;
    case Behaviour::drip:
      response.set_content_provider(
          body.size(), answer.content_type,
          [this, body, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, 1) && pause(interval);
          });
      break;
    case Behaviour::cut:
      response.set_content_provider(
          body.size() + 1, answer.content_type,
          [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < body.size()) sink.write(body.data() + offset, body.size() - offset);
            return false;
          });
      break;
    case Behaviour::endless: {
      std::string chunk = body.empty() ? std::string(" ") : body;
      while (chunk.size() < 16384) chunk += chunk;
      response.set_chunked_content_provider(
          answer.content_type, [this, chunk](std::size_t, httplib::DataSink& sink) {
            return sink.write(chunk.data(), chunk.size()) && pause(std::chrono::milliseconds(0));
          });
      break;
    }
  }
}

void Service::login(const httplib::Request& request, httplib::Response& response) const {
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return set_json(response, 422, {{"detail", "Ungueltige Anfrage."}});
  }
  const std::string email = text_member(body, "email");
  const std::string password = text_member(body, "password");
  for (const Account& account : config_.accounts) {
    if (account.email != email || account.password != password) continue;
    if (!account.blocked.empty()) return set_json(response, 403, {{"detail", account.blocked}});
    return set_json(response, 200,
                    {{"token", account.token}, {"device_session", account.device_session}});
  }
  set_json(response, 401, {{"detail", "Ungueltige Anmeldedaten."}});
}

void Service::download(const httplib::Request& request, httplib::Response& response) const {
  const auto token = cookie_value(request.get_header_value("Cookie"), "token");
  const std::string device_session = request.get_param_value("device_session");
  for (const Account& account : config_.accounts) {
    if (!token || account.token != *token) continue;
    if (account.device_session != device_session) break;
    if (!account.configured) {
      return set_json(response, 404, {{"detail", "Keine Konfiguration gespeichert."}});
    }
    response.set_content(config_.package, "application/zip");
    return;
  }
  set_json(response, 401, {{"detail", "Sitzung ungueltig."}});
}

}  // namespace olvaro::devservice
