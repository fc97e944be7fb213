#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "state/build_settings.h"

namespace olvaro {

// Module constants. They are set once by init_module_constants() at program start and are
// read-only everywhere else.
extern const std::string& SERVER;
extern const std::filesystem::path& APP_DIR;
extern const std::filesystem::path& SESSION_FILE;
extern const std::filesystem::path& INSTALL_DIR;
extern const std::filesystem::path& SEEN_ANNOUNCEMENT_FILE;

inline constexpr const char* UI_FONT = "Helvetica Neue";
inline constexpr std::string_view LOCAL_VERSION = OLVARO_LOCAL_VERSION;

// Web site address as shown to users, and the support address; both build settings.
extern const std::string_view DISPLAY_DOMAIN;
extern const std::string_view SUPPORT_EMAIL;

// Reads OLVARO_SERVER (set-but-empty counts as set), then the home directory (HOME, else the
// user database), and fills the constants above in that order.
void init_module_constants();

}  // namespace olvaro
