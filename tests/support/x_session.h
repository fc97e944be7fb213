#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace olvaro::test {

// A private X server (Xvfb) for the tests of the real program, and the user's hands on it. A
// display that another server holds, wholly or in part, is given up for another one.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }

  // Waits until a visible window whose title matches the regular expression exists; its id.
  std::optional<std::string> wait_for_window(const std::string& title_regex,
                                             std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until such a window of exactly that size ("WIDTHxHEIGHT") exists, or of any other
  // size when other_size is true; its id.
  std::optional<std::string> wait_for_window_sized(
      const std::string& title_regex, const std::string& size, bool other_size,
      std::chrono::seconds limit = std::chrono::seconds(30));
  // Focuses the window and presses keys (xdotool key names, for example "Return").
  void press(const std::string& window, const std::string& keys);
  // Focuses the window and types text.
  void type(const std::string& window, const std::string& text);
  // Asks the window to close, as the close button does.
  void close(const std::string& window);
  // The window's size as "WIDTHxHEIGHT".
  std::string size_of(const std::string& window);
  // Saves what the screen shows as a PNG.
  void screenshot(const std::string& png_path);
  // The number of distinct colours in a rectangle of the window ("WIDTHxHEIGHT+X+Y").
  int colours_in(const std::string& window, const std::string& rectangle);

 private:
  // Starts Xvfb (its pid in server_) on a display of its choice; whether that display is this
  // server's alone.
  bool start_server();
  static void stop(pid_t server);
  std::string run(const std::string& command);
  pid_t server_ = -1;
  std::string display_;
};

}  // namespace olvaro::test
