#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace olvaro {

// One report of the setup worker to the interface thread.
struct SetupMessage {
  enum class Kind { status, done, error };
  Kind kind;
  std::string text;            // the stage text of a status message
  std::exception_ptr failure;  // the failure of an error message
};

// First-in-first-out queue between the setup worker and the interface thread.
struct ResultQueue {
  std::mutex mutex;
  std::deque<SetupMessage> messages;
};

// Appends a message; safe from any thread.
inline void put(ResultQueue& queue, SetupMessage message) {
  const std::lock_guard lock(queue.mutex);
  queue.messages.push_back(std::move(message));
}

// Takes the oldest message without waiting; nothing when the queue is empty.
inline std::optional<SetupMessage> take(ResultQueue& queue) {
  const std::lock_guard lock(queue.mutex);
  if (queue.messages.empty()) return std::nullopt;
  SetupMessage message = std::move(queue.messages.front());
  queue.messages.pop_front();
  return message;
}

}  // namespace olvaro
