#pragma once

#include <stdexcept>
#include <string>

namespace olvaro {

// The launcher's own failure; what() is a ready German text for the user, whole: a NUL byte in
// the text is carried as U+FFFD, so nothing after it is lost.
// The text "SESSION_EXPIRED" marks a session the web service refused and is never shown.
class LauncherError : public std::runtime_error {
 public:
  explicit LauncherError(const std::string& text);
  explicit LauncherError(const char* text) : std::runtime_error(text) {}
};

inline constexpr const char* SESSION_EXPIRED = "SESSION_EXPIRED";

}  // namespace olvaro
