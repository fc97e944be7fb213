#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace olvaro {

// Which instance of an app LaunchServices opens: one that already runs (then without the
// arguments), else a new one; or always a new one.
enum class Instance { running_or_new, new_one };

// macOS only. Has LaunchServices open the app bundle at app as instance says, in the background,
// with arguments, asking the user where the system wants to; waits at most bound for the launch to
// be reported and gives the pid reported. Throws LaunchNotReported when no report came within
// bound, ProcessError when the launch failed.
pid_t open_app(const std::filesystem::path& app, const std::vector<std::string>& arguments,
               std::chrono::seconds bound, Instance instance);

// macOS only. The pid of an app with this bundle identifier that runs for this user; nothing when
// none runs.
std::optional<pid_t> running_app(const std::string& bundle_id);

// macOS only. Asks every app with this bundle identifier to quit as at logout, force-quits one
// that still runs after bound, and gives whether all have ended within a second bound.
bool end_app(const std::string& bundle_id, std::chrono::seconds bound);

}  // namespace olvaro
