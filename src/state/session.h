#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace olvaro {

// The credentials of a login: token travels as a cookie, device_session as a query parameter.
struct Session {
  std::string token;
  std::string device_session;
};

// What session.json gave; each member is nothing when missing or empty.
struct StoredSession {
  std::optional<std::string> token;
  std::optional<std::string> device_session;
  bool present() const { return token && device_session; }
};

// Whether the text may be sent as a cookie's value, as a token must: printable ASCII without
// blank, '"', ',', ';' and '\\', and not empty.
bool is_cookie_value(std::string_view text);

// Writes session.json (owner-only, replaced atomically); failures pass to the caller.
void _save_session(const std::string& token, const std::string& device_session);

// Reads session.json tolerantly; never fails and never changes the file.
StoredSession _load_session() noexcept;

// Deletes session.json; never fails.
void _clear_session() noexcept;

// The exact bytes of session.json for a session.
std::string session_json_text(const std::string& token, const std::string& device_session);

// Reads a session from the text of session.json, by the tolerant reading rules.
StoredSession parse_session_text(const std::string& text) noexcept;

}  // namespace olvaro
