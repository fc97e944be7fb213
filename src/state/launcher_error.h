#pragma once

#include <stdexcept>

namespace olvaro {

// The launcher's own failure; what() is a ready German text for the user.
// The text "SESSION_EXPIRED" marks a session the web service refused and is never shown.
class LauncherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* SESSION_EXPIRED = "SESSION_EXPIRED";

}  // namespace olvaro
