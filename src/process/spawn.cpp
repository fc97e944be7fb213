#include "process/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>
#include <thread>

#include "state/descriptor.h"
#include "state/file_error.h"

namespace olvaro {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void fail(const std::string& program, int error) {
  throw ProcessError(program + " konnte nicht gestartet werden: " + failure_name(error));
}

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// macOS 26 names it posix_spawn_file_actions_addchdir and deprecates the _np form, which older
// systems alone have (there the new symbol is weak and null).
int add_chdir(posix_spawn_file_actions_t* actions, const char* dir) {
#if defined(__APPLE__) && defined(__MAC_OS_X_VERSION_MIN_REQUIRED) && \
    __MAC_OS_X_VERSION_MIN_REQUIRED >= 260000
  return posix_spawn_file_actions_addchdir(actions, dir);
#else
  return posix_spawn_file_actions_addchdir_np(actions, dir);
#endif
}

}  // namespace

pid_t spawn_process(const std::string& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::filesystem::path& working_dir,
                    ChildStreams streams, Leader leader) {
  // The child's 0, 1 and 2 are filled one after the other, so a source among them could be
  // overwritten before its turn: each one is used through a copy at 3 or above.
  int sources[] = {streams.in, streams.out, streams.err};
  Descriptor copies[3];
  for (int i = 0; i < 3; ++i) {
    if (sources[i] > 2) continue;
    copies[i].reset(::fcntl(sources[i], F_DUPFD_CLOEXEC, 3));
    if (copies[i].get() < 0) fail(program, errno);
    sources[i] = copies[i].get();
  }

  SpawnSetup setup;
  int error = 0;
  for (int i = 0; i < 3; ++i) {
    error = error ? error : posix_spawn_file_actions_adddup2(&setup.actions, sources[i], i);
  }
  error = error ? error : add_chdir(&setup.actions, working_dir.c_str());
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(POSIX_SPAWN_SETSID)
  flags |= leader == Leader::session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
#else
  flags |= POSIX_SPAWN_SETPGROUP;
#endif
  error = error ? error : posix_spawnattr_setpgroup(&setup.attributes, 0);
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  error = error ? error : posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGCHLD);
  error = error ? error : posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  error = error ? error : posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
  error = error ? error : posix_spawnattr_setflags(&setup.attributes, flags);
  if (error) fail(program, error);

  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = 0;
  error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, args.data(),
                      envp.data());
  if (error) fail(program, error);
  return pid;
}

std::optional<int> wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds LONGEST_PAUSE{20};
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) {
      throw ProcessError("Prozess " + std::to_string(pid) +
                         " kann nicht abgewartet werden: " + failure_name(errno));
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, pause));
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
}

void open_standard_streams() noexcept {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is fd itself.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened > 2) ::close(opened);
  }
}

std::string find_executable(const std::string& name, const std::string& search_path,
                            const std::function<bool(const std::string&)>& counts) {
  if (search_path.empty()) return {};
  std::set<std::string> tried;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = search_path.find(':', start);
    const std::string entry = search_path.substr(start, end - start);
    if (tried.insert(entry).second) {
      const std::string candidate =
          entry.empty() ? name : entry + (entry.ends_with('/') ? "" : "/") + name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0 && (!counts || counts(candidate))) {
        return candidate;
      }
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace olvaro
