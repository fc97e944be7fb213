#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace olvaro {

// Receives each stage text of the installation.
using StatusCallback = std::function<void(const std::string& text)>;

inline constexpr std::chrono::seconds SETUP_SCRIPT_LIMIT{900};

// Installs a downloaded setup package: saves it as olvaro_setup.zip, unpacks it into the install
// directory, runs setup.sh when present, then writes the install marker. Throws LauncherError or
// a platform failure.
void install_setup_package(const std::string& package, const StatusCallback& status_cb,
                           std::chrono::milliseconds script_limit = SETUP_SCRIPT_LIMIT);

}  // namespace olvaro
