#include "failing_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>

namespace olvaro::test {
namespace {

struct Armed {
  Call call;
  std::function<bool(const std::filesystem::path&)> matches;
  int error = 0;
  int times = 0;
  bool kill = false;
};

std::mutex g_mutex;
Armed g_armed;
int g_failed = 0;
// A call made while deciding (readlink, the matcher) passes on at once.
thread_local bool g_deciding = false;

std::filesystem::path path_of(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::filesystem::path(std::string(target, static_cast<std::size_t>(length)))
                    : std::filesystem::path();
}

// Whether this call is to fail; errno is set when it is.
template <typename MakePath>
bool should_fail(Call call, MakePath make_path) {
  if (g_deciding) return false;
  g_deciding = true;
  const std::lock_guard lock(g_mutex);
  bool fail = false;
  if (g_armed.times > 0 && g_armed.call == call && g_armed.matches(make_path())) {
    --g_armed.times;
    ++g_failed;
    fail = true;
  }
  g_deciding = false;
  if (fail && g_armed.kill) ::raise(SIGKILL);
  if (fail) errno = g_armed.error;
  return fail;
}

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void fail_calls(Call call, std::function<bool(const std::filesystem::path&)> matches, int error,
                int times) {
  const std::lock_guard lock(g_mutex);
  g_armed = {call, std::move(matches), error, times};
}

void kill_at(Call call, std::function<bool(const std::filesystem::path&)> matches) {
  const std::lock_guard lock(g_mutex);
  g_armed = {call, std::move(matches), 0, 1, true};
}

int stop_failing() {
  const std::lock_guard lock(g_mutex);
  g_armed = {};
  return std::exchange(g_failed, 0);
}

}  // namespace olvaro::test

using olvaro::test::Call;
using olvaro::test::next;
using olvaro::test::path_of;
using olvaro::test::should_fail;

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static auto* real = next<ssize_t(int, const void*, size_t)>("write");
  if (should_fail(Call::write, [fd] { return path_of(fd); })) return -1;
  return real(fd, data, size);
}

int fsync(int fd) {
  static auto* real = next<int(int)>("fsync");
  if (should_fail(Call::fsync, [fd] { return path_of(fd); })) return -1;
  return real(fd);
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
  static auto* real = next<int(int, const char*, int, const char*)>("renameat");
  if (should_fail(Call::renameat, [new_dir, new_name] { return path_of(new_dir) / new_name; })) {
    return -1;
  }
  return real(old_dir, old_name, new_dir, new_name);
}

int mkdir(const char* path, mode_t mode) {
  static auto* real = next<int(const char*, mode_t)>("mkdir");
  if (should_fail(Call::mkdir, [path] { return std::filesystem::path(path); })) return -1;
  return real(path, mode);
}

int unlink(const char* path) {
  static auto* real = next<int(const char*)>("unlink");
  if (should_fail(Call::unlink, [path] { return std::filesystem::path(path); })) return -1;
  return real(path);
}
}
