// The Mac's /usr/bin/python3, a stub of the developer tools: with the Command Line Tools or Xcode
// it runs their python3 (in the folder that `xcode-select -p` prints, or that DEVELOPER_DIR
// names); without them it offers to install the tools and ends with an error.
#include "product_start/system_python.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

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
  try {
    const pid_t pid = spawn_process("/usr/bin/xcode-select", {"xcode-select", "-p"},
                                    environment_entries(_child_env()), "/",
                                    {null.get(), null.get(), null.get()}, Leader::process_group);
    const std::optional<int> status =
        wait_or_kill(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  } catch (const ProcessError&) {
    return false;
  }
}

}  // namespace

bool system_python_runs() {
  std::error_code ec;
  return std::filesystem::exists(COMMAND_LINE_TOOLS_PYTHON, ec) || developer_folder_selected();
}

}  // namespace olvaro
