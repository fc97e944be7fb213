// Without the Mac's application events: the app only waits for the shell.

#include <sys/wait.h>

#include <cerrno>

#include "product_app/event_loop.h"

int run_until_shell_ends(pid_t shell, void (*)(), void (*)()) {
  int status = 0;
  while (::waitpid(shell, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
