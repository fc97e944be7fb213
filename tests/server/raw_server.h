#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvaro::test {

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
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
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
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A TCP relay on 127.0.0.1 in front of a port of 127.0.0.1, like a link with a long way back: it
// passes the client's bytes on at once, and each of the server's bytes only delay after it came.
class DelayingRelay {
 public:
  DelayingRelay(int target_port, std::chrono::milliseconds delay);
  ~DelayingRelay();
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  int port() const { return port_; }

 private:
  void relay(int client);

  int target_port_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A listening socket on 127.0.0.1 whose backlog is full, so that a further connection is never
// accepted; returns its port. close_sockets closes it and the connections that fill it.
int listener_that_never_accepts(std::vector<int>& sockets);
void close_sockets(std::vector<int>& sockets);

}  // namespace olvaro::test
