#include "state/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "state/app_dir.h"
#include "state/json_value.h"

namespace olvaro {
namespace {

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || is_empty_json(*it) || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const std::string& data, const std::string& path) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("Schreiben von " + path + " fehlgeschlagen");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string session_json_text(const std::string& token, const std::string& device_session) {
  return "{\"token\": " + json_string(token) +
         ", \"device_session\": " + json_string(device_session) + "}";
}

StoredSession parse_session_text(const std::string& text) noexcept {
  if (text.starts_with("\xEF\xBB\xBF")) return {};
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return {};
  return {text_member(document, "token"), text_member(document, "device_session")};
}

void _save_session(const std::string& token, const std::string& device_session) {
  const std::string text = session_json_text(token, device_session);
  std::filesystem::create_directories(APP_DIR);

  // mkstemp creates the file with mode 0600, so the credential is never readable by others.
  std::string temp = (APP_DIR / ".session.json.XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw_errno("Anlegen von " + temp + " fehlgeschlagen");
  try {
    write_all(fd, text, temp);
    if (::fsync(fd) != 0) throw_errno("Schreiben von " + temp + " fehlgeschlagen");
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    throw std::system_error(saved, std::generic_category(),
                            "Schreiben von " + temp + " fehlgeschlagen");
  }
  if (::rename(temp.c_str(), SESSION_FILE.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    throw std::system_error(saved, std::generic_category(),
                            "Speichern von " + SESSION_FILE.string() + " fehlgeschlagen");
  }
}

StoredSession _load_session() noexcept {
  try {
    std::error_code ec;
    if (!std::filesystem::exists(SESSION_FILE, ec) || ec) return {};
    std::ifstream in(SESSION_FILE, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    return parse_session_text(text);
  } catch (...) {
    return {};
  }
}

void _clear_session() noexcept {
  ::unlink(SESSION_FILE.c_str());
}

}  // namespace olvaro
