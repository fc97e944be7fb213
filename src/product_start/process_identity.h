#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace olvaro {

// What the system tells of a running process: when it started (a number that only a process with
// this pid started at that moment has), the process group it belongs to, and whether it has ended
// and only waits to be reaped.
struct ProcessIdentity {
  std::uint64_t start_time;
  pid_t group;
  bool ended;
};

// The process with this pid as the system describes it; nothing when there is none.
std::optional<ProcessIdentity> process_identity(pid_t pid);

// Whether a process of the group still runs (one that has ended and waits to be reaped does not).
bool group_running(pid_t group);

// Whether every process of the group has ended within bound; looks again every 20 ms.
bool group_ended_within(pid_t group, std::chrono::steady_clock::duration bound);

}  // namespace olvaro
