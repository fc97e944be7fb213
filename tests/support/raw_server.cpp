#include "raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <utility>

namespace olvaro::test {
namespace {

void close_on_exec(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int loopback_listener(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("listen");
  }
  close_on_exec(fd);
  port = ntohs(address.sin_port);
  return fd;
}

// The length of a complete request at the start of data, or 0 while it is incomplete.
std::size_t request_length(const std::string& data) {
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t body = 0;
  std::string headers = data.substr(0, end);
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = headers.find("\r\ncontent-length:");
  if (at != std::string::npos) body = std::strtoul(headers.c_str() + at + 17, nullptr, 10);
  return data.size() >= end + 4 + body ? end + 4 + body : 0;
}

#if defined(MSG_NOSIGNAL)
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // SO_NOSIGPIPE is set on the socket
#endif

// The next connection that listener accepts, or -1 once stop is readable.
int next_connection(int listener, int stop) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return -1;
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    close_on_exec(connection);
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(connection, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return connection;
  }
}

bool send_all(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, SEND_FLAGS);
    if (n < 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Acceptor::Acceptor(std::function<void(int connection)> serve) : serve_(std::move(serve)) {
  listener_ = loopback_listener(16, port_);
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  close_on_exec(stop_pipe_[0]);
  close_on_exec(stop_pipe_[1]);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int connection = next_connection(listener_, stop_pipe_[0]);
      if (connection < 0) return;
      const std::lock_guard lock(mutex_);
      threads_.emplace_back([this, connection] { serve_(connection); });
    }
  });
}

Acceptor::~Acceptor() {
  char byte = 0;
  (void)!::write(stop_pipe_[1], &byte, 1);
  acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

RawServer::RawServer(std::vector<Step> script, bool close_after)
    : script_(std::move(script)), close_after_(close_after), acceptor_([this](int connection) {
        ++connections_;
        serve(connection);
      }) {}

std::string RawServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> RawServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

bool RawServer::pause(std::chrono::milliseconds duration) const {
  pollfd stop{acceptor_.stop_fd(), POLLIN, 0};
  return ::poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

void RawServer::serve(int connection) {
  std::string data;
  char buffer[4096];
  while (request_length(data) == 0) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {acceptor_.stop_fd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents != 0) break;
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(data);
  }
  for (const Step& step : script_) {
    if (step.pause.count() > 0 && !pause(step.pause)) break;
    if (::send(connection, step.bytes.data(), step.bytes.size(), SEND_FLAGS) < 0) break;
  }
  if (!close_after_) pause(std::chrono::hours(24));
  ::close(connection);
}

DelayingRelay::DelayingRelay(int target_port, std::chrono::milliseconds delay)
    : target_port_(target_port),
      delay_(delay),
      acceptor_([this](int connection) { relay(connection); }) {}

void DelayingRelay::relay(int client) {
  using Clock = std::chrono::steady_clock;
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(target_port_));
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  close_on_exec(server);
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  std::deque<std::pair<Clock::time_point, std::string>> held;  // the server's bytes, when due
  bool server_open = true;
  char buffer[16384];
  for (;;) {
    const Clock::time_point now = Clock::now();
    while (!held.empty() && held.front().first <= now) {
      if (!send_all(client, held.front().second)) {
        server_open = false;
        held.clear();
        break;
      }
      held.pop_front();
    }
    if (!server_open && held.empty()) break;
    const int timeout =
        held.empty()
            ? -1
            : static_cast<int>(
                  std::chrono::ceil<std::chrono::milliseconds>(held.front().first - now).count());
    pollfd fds[3] = {{acceptor_.stop_fd(), POLLIN, 0},
                     {client, POLLIN, 0},
                     {server_open ? server : -1, POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0 || !send_all(server, std::string(buffer, static_cast<std::size_t>(n)))) break;
    }
    if (fds[2].revents != 0) {
      const ssize_t n = ::read(server, buffer, sizeof buffer);
      if (n <= 0) {
        server_open = false;
      } else {
        held.emplace_back(Clock::now() + delay_, std::string(buffer, static_cast<std::size_t>(n)));
      }
    }
  }
  ::close(server);
  ::close(client);
}

int listener_that_never_accepts(std::vector<int>& sockets) {
  int port = 0;
  sockets.push_back(loopback_listener(0, port));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // The queue of a listener with backlog 0 holds one connection; fill it (and a little more).
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    close_on_exec(fd);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockets.push_back(fd);
  }
  ::usleep(20000);
  return port;
}

void close_sockets(std::vector<int>& sockets) {
  for (const int fd : sockets) ::close(fd);
  sockets.clear();
}

}  // namespace olvaro::test
