// The tests' private X server itself: it must keep serving while its clients come and go, as
// xdotool's searches do while the program connects.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <vector>

#include "x_session.h"

namespace olvaro {
namespace {

// Opens and closes a connection count times; how many could not be opened.
int failed_connections(const std::string& display, int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x)) ++failed;
    xcb_disconnect(x);
  }
  return failed;
}

// A server that resets when its last client leaves drops a client that is connecting just then.
TEST(XSession, EveryClientConnectsWhileOthersComeAndGo) {
  test::XSession x;
  std::vector<pid_t> others;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      failed_connections(x.display(), 400);
      ::_exit(0);
    }
    others.push_back(pid);
  }
  EXPECT_EQ(failed_connections(x.display(), 400), 0);
  for (const pid_t pid : others) ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace olvaro
