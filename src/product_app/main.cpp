// The product app's executable: takes the start file the launcher handed over, starts the
// product's shell as it says and lives as long as the shell does, so that macOS sees the product
// as this app and not as the launcher.

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>

#include "install/shell_start.h"
#include "install/spawn.h"

int main(int argc, char** argv) {
  olvaro::open_standard_streams();
  std::signal(SIGCHLD, SIG_DFL);
  if (argc != 2) {
    std::fprintf(stderr, "Olvaro: Olvaro wird von GetOlvaro gestartet.\n");
    return 2;
  }
  pid_t shell = -1;
  try {
    const olvaro::ShellStart start = olvaro::take_start_file(argv[1]);
    const olvaro::Descriptor log = olvaro::open_product_log(start.log);
    shell = olvaro::start_shell(start, log.get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Olvaro: %s\n", e.what());
    return 1;
  }
  int status = 0;
  while (::waitpid(shell, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
