#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "state/status_callback.h"

namespace olvaro {

inline constexpr std::chrono::seconds SETUP_SCRIPT_LIMIT{900};

inline constexpr const char* STAGE_UNPACK = "Entpacke Setup ...";
inline constexpr const char* STAGE_SETUP_SCRIPT =
    "Installiere benötigte Pakete (kann beim ersten Mal einige Minuten dauern) ...";

// Installs a downloaded setup package: saves it as olvaro_setup.zip, unpacks it into the install
// directory, runs setup.sh when present, then writes the install marker. Throws LauncherError or
// a platform failure; a failed run leaves any earlier marker in place.
void install_setup_package(const std::string& package, const StatusCallback& status_cb,
                           std::chrono::milliseconds script_limit = SETUP_SCRIPT_LIMIT);

// The local time as YYYY-MM-DDTHH:MM:SS, followed by "." and six digits unless microseconds is 0.
std::string format_local_timestamp(const std::tm& local, long microseconds);

}  // namespace olvaro
