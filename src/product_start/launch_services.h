#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace olvaro {

// macOS only. Has LaunchServices open the app bundle at app as a new instance, in the background,
// with arguments, asking the user where the system wants to; waits at most bound for the launch to
// be reported and gives the pid reported. Throws LaunchNotReported when no report came within
// bound, ProcessError when the launch failed.
pid_t open_app(const std::filesystem::path& app, const std::vector<std::string>& arguments,
               std::chrono::seconds bound);

}  // namespace olvaro
