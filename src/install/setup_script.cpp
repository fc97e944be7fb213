#include "install/setup_script.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

#include "install/child_env.h"
#include "install/descriptor.h"
#include "install/spawn.h"
#include "state/launcher_error.h"
#include "state/utf8.h"

namespace olvaro {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace {

// How often a silent run is checked for its end.
constexpr std::chrono::milliseconds CHECK_INTERVAL{20};

[[noreturn]] void system_failure(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// One output stream of the script: the read end of its pipe and what came through it.
struct Capture {
  Descriptor read_end;
  Descriptor write_end;
  std::string bytes;
};

void open_pipe(Capture& capture) {
  int ends[2];
  if (::pipe(ends) != 0) system_failure("Pipe fuer das Setup kann nicht angelegt werden");
  capture.read_end.reset(ends[0]);
  capture.write_end.reset(ends[1]);
  for (const int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
}

// Reads what the pipe holds now; closes it at its end.
void read_available(Capture& capture) {
  std::array<char, 64 * 1024> buffer;
  while (capture.read_end.get() >= 0) {
    const ssize_t got = ::read(capture.read_end.get(), buffer.data(), buffer.size());
    if (got > 0) {
      capture.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else if (got == 0 || errno != EINTR) {
      capture.read_end.reset();
    }
  }
}

// Waits for pid while reading both streams. Returns its wait status, or nothing when it was
// killed at the deadline. A process the script left behind may hold the pipes open, so the wait
// ends with bash itself, not with the pipes.
std::optional<int> wait_collecting(pid_t pid, Capture& out, Capture& err,
                                   Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      read_available(out);
      read_available(err);
      return status;
    }
    if (ended < 0 && errno != EINTR) system_failure("Setup kann nicht abgewartet werden");
    const auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (const Capture* capture : {&out, &err}) {
      if (capture->read_end.get() >= 0) fds[count++] = {capture->read_end.get(), POLLIN, 0};
    }
    const auto wait = std::min<Clock::duration>(deadline - now, CHECK_INTERVAL);
    ::poll(fds.data(), count,
           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    read_available(out);
    read_available(err);
  }
}

std::string find_bash(const Environment& env) {
  const auto path = env.find("PATH");
  const std::string bash = find_executable("bash", path == env.end() ? "" : path->second);
  if (bash.empty()) {
    throw ProcessError("Das Setup kann nicht ausgefuehrt werden: bash wurde nicht gefunden.");
  }
  return fs::absolute(bash).string();
}

}  // namespace

std::string decode_output(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\r') {
      text += '\n';
      i += (i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const auto [length, code_point] = utf8_sequence(bytes.substr(i));
    if (code_point) {
      text.append(bytes.substr(i, length));
    } else {
      text += "\xEF\xBF\xBD";
    }
    i += length;
  }
  return text;
}

std::string last_characters(const std::string& text, std::size_t count) {
  std::size_t start = text.size();
  std::size_t seen = 0;
  while (start > 0 && seen < count) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
  }
  return text.substr(start);
}

void run_setup_script(const fs::path& script, const fs::path& working_dir,
                      std::chrono::milliseconds limit) {
  if (on_setup_script_run) on_setup_script_run(limit);
  Environment env = _child_env();
  env.insert_or_assign("OLVARO_NONINTERACTIVE", std::string("1"));
  const std::string bash = find_bash(env);

  const Descriptor null_device(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_device.get() < 0) system_failure("/dev/null kann nicht geoeffnet werden");
  Capture out;
  Capture err;
  open_pipe(out);
  open_pipe(err);

  const auto deadline = Clock::now() + limit;
  const pid_t pid =
      spawn_process(bash, {"bash", script.string()}, environment_entries(env), working_dir,
                    {null_device.get(), out.write_end.get(), err.write_end.get()});
  out.write_end.reset();
  err.write_end.reset();

  const std::optional<int> status = wait_collecting(pid, out, err, deadline);
  if (!status) throw LauncherError(SETUP_TIMEOUT_TEXT);
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return;
  const std::string output = decode_output(out.bytes) + "\n" + decode_output(err.bytes);
  throw LauncherError(SETUP_FAILED_PREFIX + last_characters(output, SETUP_OUTPUT_SHOWN));
}

}  // namespace olvaro
