// The Mac's /usr/bin/python3, a stub of the developer tools: with the Command Line Tools or Xcode
// it runs their python3 (in the folder that `xcode-select -p` prints, or that DEVELOPER_DIR
// names); without them it offers to install the tools and ends with an error.
#include "product_start/system_python.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "process/child_env.h"
#include "process/spawn.h"
#include "state/descriptor.h"

namespace olvaro {
namespace {

constexpr const char* COMMAND_LINE_TOOLS_PYTHON =
    "/Library/Developer/CommandLineTools/usr/bin/python3";

// Whether `xcode-select -p` names a developer folder: it prints the one the stub would use and
// fails where none is installed, and asks the user nothing. Run in the environment that the
// product's shell gets, whose DEVELOPER_DIR the stub follows too; at most 5 s.
bool developer_folder_selected() {
  const Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) return false;
  pid_t pid = 0;
  try {
    pid = spawn_process("/usr/bin/xcode-select", {"xcode-select", "-p"},
                        environment_entries(_child_env()), "/",
                        {null.get(), null.get(), null.get()}, Leader::process_group);
  } catch (const ProcessError&) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace

bool system_python_runs() {
  std::error_code ec;
  return std::filesystem::exists(COMMAND_LINE_TOOLS_PYTHON, ec) || developer_folder_selected();
}

}  // namespace olvaro
