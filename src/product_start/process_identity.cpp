// A process as the system describes it: Linux's /proc, the BSD process table elsewhere.

#include "product_start/process_identity.h"

#include <signal.h>

#if defined(__APPLE__)
#include <sys/proc.h>
#include <sys/sysctl.h>
#else
#include <dirent.h>
#endif

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace olvaro {
namespace {

#if !defined(__APPLE__)
// /proc/<pid>/stat: the name in parentheses (which may hold blanks and parentheses itself), then
// the state as field 3, the group as field 5 and the start time in clock ticks after the boot as
// field 22.
std::optional<ProcessIdentity> read_stat(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string state;
  long long parent = 0;
  long long group = 0;
  fields >> state >> parent >> group;
  std::string skipped;
  for (int field = 6; field < 22; ++field) fields >> skipped;
  std::uint64_t start_time = 0;
  fields >> start_time;
  if (!fields) return std::nullopt;
  return ProcessIdentity{start_time, static_cast<pid_t>(group), state == "Z" || state == "X"};
}
#endif

}  // namespace

#if defined(__APPLE__)
std::optional<ProcessIdentity> process_identity(pid_t pid) {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  const struct timeval& started = info.kp_proc.p_starttime;
  return ProcessIdentity{static_cast<std::uint64_t>(started.tv_sec) * 1'000'000u +
                             static_cast<std::uint64_t>(started.tv_usec),
                         info.kp_eproc.e_pgid, info.kp_proc.p_stat == SZOMB};
}

// The system's own init (launchd) reaps an ended product at once.
bool group_running(pid_t group) {
  return ::kill(-group, 0) == 0 || errno == EPERM;
}
#else
std::optional<ProcessIdentity> process_identity(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return read_stat(std::to_string(pid));
}

// A process that has ended still counts for kill() until its parent reaps it, which an init that
// reaps nothing never does: the group's members are read from /proc instead.
bool group_running(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return ::kill(-group, 0) == 0 || errno == EPERM;
  bool running = false;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto identity = read_stat(name);
    if (identity && identity->group == group && !identity->ended) {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}
#endif

bool group_ended_within(pid_t group, std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (group_running(group)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace olvaro
