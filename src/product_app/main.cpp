// The product app's executable: takes the start file the launcher handed over, starts the
// product's shell as it says and lives as long as the shell does, so that macOS sees the product
// as this app and not as the launcher. Asked to end, by a signal or by the system's quit event,
// it ends the product first.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "process/spawn.h"
#include "product_app/event_loop.h"
#include "product_start/process_identity.h"
#include "product_start/shell_start.h"

namespace {

// How long the product has to end when the app is asked to end, before it is killed.
constexpr unsigned ENDING_BOUND_SECONDS = 5;
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t product_group = 0;
volatile sig_atomic_t ending_begun = 0;
volatile sig_atomic_t ending_signal = 0;

// The shell leads a session of its own, and with it the process group of everything it starts:
// the signal goes on to all of them, and the bound starts. Safe in a signal handler.
void end_group(int signal) {
  const int saved_errno = errno;
  if (ending_begun == 0) {
    ending_begun = 1;
    ::alarm(ENDING_BOUND_SECONDS);
  }
  ::kill(-product_group, signal);
  errno = saved_errno;
}

void pass_on(int signal) {
  if (ending_signal == 0) ending_signal = signal;
  end_group(signal);
}

// The system's quit event, as at logout: ended as on SIGTERM.
void quit() {
  end_group(SIGTERM);
}

// Once the shell has ended, what else of its group still runs ends too, at the latest when the
// bound kills it.
void settle() {
  olvaro::group_ended_within(product_group, std::chrono::seconds(2 * ENDING_BOUND_SECONDS));
  ::alarm(0);
}

void end_product(int) {
  const int saved_errno = errno;
  ::kill(-product_group, SIGKILL);
  errno = saved_errno;
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// The product output log; the null device when the launcher could not open it (an empty path) or
// this app cannot: the product matters more than its output.
olvaro::Descriptor open_log_or_discard(const std::filesystem::path& log) {
  if (!log.empty()) {
    try {
      return olvaro::open_product_log(log);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "Olvaro: %s, Ausgabe verworfen\n", e.what());
    }
  }
  return olvaro::Descriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC));
}

// LaunchServices adds an argument of its own (-psn_ and the process serial number) on some
// launches; the rest is what the launcher gave.
std::vector<std::string> launcher_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (!std::string(argv[i]).starts_with("-psn_")) arguments.emplace_back(argv[i]);
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  olvaro::open_standard_streams();
  std::signal(SIGCHLD, SIG_DFL);
  const std::vector<std::string> arguments = launcher_arguments(argc, argv);
  if (arguments.size() != 1) {
    std::fprintf(stderr, "Olvaro: Olvaro wird von GetOlvaro gestartet.\n");
    return 2;
  }

  // Held back until the shell's group is known; the shell itself starts with none held back.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : ENDING_SIGNALS) sigaddset(&ending, signal);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  pid_t shell = -1;
  try {
    const olvaro::ShellStart start = olvaro::take_start_file(arguments[0]);
    shell = olvaro::start_shell(start, open_log_or_discard(start.log).get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Olvaro: %s\n", e.what());
    return 1;
  }
  product_group = shell;
  for (const int signal : ENDING_SIGNALS) handle(signal, pass_on);
  handle(SIGALRM, end_product);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);

  const int status = run_until_shell_ends(shell, quit, settle);
  if (status < 0) return 1;
  if (ending_signal != 0) {
    // Ends as the signal would have ended it at once.
    settle();
    const int signal = ending_signal;
    handle(signal, SIG_DFL);
    ::raise(signal);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
