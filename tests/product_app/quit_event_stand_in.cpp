// The system's quit event for the product app on Linux: SIGUSR1 stands for it, as AppKit turns
// the quit Apple event into applicationShouldTerminate:. Linked into the test build of the app in
// place of the event loop; the quit goes on as AppKit's does, with status 0.

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "product_app/event_loop.h"

namespace {

void (*quit_product)() = nullptr;
volatile sig_atomic_t asked = 0;

void ask_to_quit(int) {
  if (asked) return;
  asked = 1;
  if (quit_product) quit_product();
}

// From the start, so that an early quit event waits for the loop instead of ending the app.
const bool installed = [] {
  struct sigaction action {};
  action.sa_handler = ask_to_quit;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGUSR1, &action, nullptr) == 0;
}();

}  // namespace

int run_until_shell_ends(pid_t shell, void (*quit)(), void (*settled)()) {
  sigset_t quit_event;
  sigemptyset(&quit_event);
  sigaddset(&quit_event, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &quit_event, nullptr);
  quit_product = quit;
  if (asked) quit();
  ::sigprocmask(SIG_UNBLOCK, &quit_event, nullptr);

  int status = 0;
  while (::waitpid(shell, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!asked) return status;
  settled();
  std::exit(0);
}
