// The tests' private X server and the user's hands on it (xdotool, ImageMagick).

#include "x_session.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace olvaro::test {

namespace {

// The pid of the process that listens at the unix socket address (a leading NUL: the abstract
// name); -1 when nobody does.
pid_t listener_at(const std::string& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  address.copy(name.sun_path, sizeof name.sun_path - 1);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  const bool known = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&name), length) == 0 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0;
  if (fd >= 0) ::close(fd);
  return known ? peer.pid : -1;
}

}  // namespace

XSession::XSession() {
  // A rejected server keeps its display until the search is over, so the next one takes another.
  std::vector<pid_t> rejected;
  for (int attempt = 0; attempt < 5 && !start_server(); ++attempt) {
    rejected.push_back(std::exchange(server_, -1));
  }
  for (const pid_t pid : rejected) stop(pid);
  if (server_ < 0) throw std::runtime_error("no private X server could be started");
}

XSession::~XSession() {
  stop(server_);
}

// Another server can hold the display Xvfb reported, or one of its two sockets: the display is
// ours only when both sockets lead to our Xvfb and a client can talk to it.
bool XSession::start_server() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  server_ = ::fork();
  if (server_ == 0) {
    ::close(pipe_fds[0]);
    const std::string fd = std::to_string(pipe_fds[1]);
    // -noreset: a server that resets when its last client leaves drops the one connecting then,
    // as the program does while xdotool's searches come and go.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1440x900x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string number;
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  const std::string socket = "/tmp/.X11-unix/X" + number;
  if (listener_at(std::string(1, '\0') + socket) != server_ || listener_at(socket) != server_) {
    return false;
  }
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) return false;
  XCloseDisplay(x);
  return true;
}

void XSession::stop(pid_t server) {
  if (server > 0) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
  }
}

std::string XSession::run(const std::string& command) {
  const std::string full = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(full.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    ::pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

std::optional<std::string> XSession::wait_for_window(const std::string& title_regex,
                                                     std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string ids = run("xdotool search --onlyvisible --name '" + title_regex + "'");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::optional<std::string> XSession::wait_for_window_sized(const std::string& title_regex,
                                                           const std::string& size, bool other_size,
                                                           std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::istringstream ids(run("xdotool search --onlyvisible --name '" + title_regex + "'"));
    for (std::string id; std::getline(ids, id);) {
      if ((size_of(id) == size) != other_size) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

void XSession::press(const std::string& window, const std::string& keys) {
  run("xdotool windowfocus --sync " + window + " key --delay 30 " + keys);
}

void XSession::type(const std::string& window, const std::string& text) {
  run("xdotool windowfocus --sync " + window + " type --delay 10 '" + text + "'");
}

std::string XSession::size_of(const std::string& window) {
  const std::string out = run("xdotool getwindowgeometry " + window);
  const auto at = out.find("Geometry: ");
  return at == std::string::npos ? out : out.substr(at + 10);
}

void XSession::close(const std::string& window) {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) return;
  const Window id = std::stoul(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, id, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
}

void XSession::screenshot(const std::string& png_path) {
  run("import -window root '" + png_path + "'");
}

int XSession::colours_in(const std::string& window, const std::string& rectangle) {
  const std::string count = run("import -window " + window + " png:- | convert png:- -crop " +
                                rectangle + " -format %k info:");
  return count.empty() ? -1 : std::stoi(count);
}

}  // namespace olvaro::test
