#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvaro::test {

// A listener on 127.0.0.1 that serves each connection it accepts on a thread of its own, with
// serve(connection), until it is destroyed; stop_fd() becomes readable then, and serve must end
// once it is.
class Acceptor {
 public:
  explicit Acceptor(std::function<void(int connection)> serve);
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  int port() const { return port_; }
  int stop_fd() const { return stop_pipe_[0]; }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A TCP listener on 127.0.0.1 that reads each request (up to the end of its headers and the body
// they announce), records its bytes, and then plays the script to it: after each pause, the bytes.
// When the script ends the connection stays open in silence, or is closed when close_after is set.
class RawServer {
 public:
  struct Step {
    std::chrono::milliseconds pause{0};
    std::string bytes;
  };

  explicit RawServer(std::vector<Step> script, bool close_after = false);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return acceptor_.port(); }
  // "http://127.0.0.1:PORT".
  std::string address() const;
  // The connections accepted so far.
  int connections() const { return connections_; }
  // The bytes of each request received so far.
  std::vector<std::string> requests() const;

 private:
  void serve(int connection);
  // Waits for the duration; false when the server is stopping.
  bool pause(std::chrono::milliseconds duration) const;

  std::vector<Step> script_;
  bool close_after_;
  std::atomic<int> connections_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  Acceptor acceptor_;  // last: its threads end before the members they use
};

// A TCP relay on 127.0.0.1 in front of a port of 127.0.0.1, like a link with a long way back: it
// passes the client's bytes on at once, and each of the server's bytes only delay after it came.
class DelayingRelay {
 public:
  DelayingRelay(int target_port, std::chrono::milliseconds delay);

  int port() const { return acceptor_.port(); }

 private:
  void relay(int client);

  int target_port_;
  std::chrono::milliseconds delay_;
  Acceptor acceptor_;  // last: its threads end before the members they use
};

// A listening socket on 127.0.0.1 whose backlog is full, so that a further connection is never
// accepted; returns its port. close_sockets closes it and the connections that fill it.
int listener_that_never_accepts(std::vector<int>& sockets);
void close_sockets(std::vector<int>& sockets);

}  // namespace olvaro::test
