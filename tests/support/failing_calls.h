#pragma once

#include <filesystem>
#include <functional>

namespace olvaro::test {

// The system calls that a test program linked with failing_calls.cpp can make fail, or be killed
// at: its own definitions stand in for the C library's and pass every call on, but for the ones a
// test arms.
enum class Call { write, fsync, renameat, mkdir, unlink };

// Makes calls of call on a path that matches fail with error, times times (then they pass on
// again). The path is the file written or synced, the new name of a rename, the folder made, the
// name removed.
void fail_calls(Call call, std::function<bool(const std::filesystem::path&)> matches, int error,
                int times = 1);

// Kills the process with SIGKILL at the first call of call on a path that matches, before the call
// is made.
void kill_at(Call call, std::function<bool(const std::filesystem::path&)> matches);

// Disarms every failure; the calls that failed so far.
int stop_failing();

}  // namespace olvaro::test
