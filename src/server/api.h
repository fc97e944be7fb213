#pragma once

#include <string>

#include "install/setup_install.h"
#include "state/session.h"

namespace olvaro {

// The computer's network name, or "Unbekanntes Geraet".
std::string _device_name();

// Logs in; returns both non-empty texts of the session or throws LauncherError / an HTTP failure.
Session api_login(const std::string& email, const std::string& password);

// Downloads the account's setup package into memory; reports the stage first. Throws
// LauncherError (SESSION_EXPIRED on 401, the missing-configuration text on 404) or an HTTP
// failure; writes nothing anywhere.
std::string download_setup_package(const std::string& token, const std::string& device_session,
                                   const StatusCallback& status_cb);

// Downloads the account's setup package, ends a running product and installs the package
// (reporting stages through status_cb).
void api_download_and_install(const std::string& token, const std::string& device_session,
                              const StatusCallback& status_cb);

}  // namespace olvaro
