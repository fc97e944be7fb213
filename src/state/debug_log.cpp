#include "state/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "state/app_dir.h"

namespace olvaro {

void _debug_log(std::string_view text) noexcept {
  try {
    std::error_code ec;
    std::filesystem::create_directories(APP_DIR, ec);
    if (ec) return;
    const std::string path = (APP_DIR / "launcher_debug.log").string();
    // O_NONBLOCK: a named pipe in the log's place never holds the launcher up.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line(text);
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace olvaro
