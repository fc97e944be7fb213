#include "state/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace olvaro {
namespace {

// Every failure names the file being replaced: the temporary one is not the user's concern.
[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(),
                          "Speichern von " + path.string() + " fehlgeschlagen");
}

// Brings the file's content onto the storage itself. On macOS fsync leaves it in the drive's
// cache; F_FULLFSYNC flushes that too, where the file system supports it.
int sync_to_storage(int fd) {
#if defined(F_FULLFSYNC)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

}  // namespace

void replace_file(const std::filesystem::path& path, std::string_view content) {
  // mkstemp creates the file with mode 0600, so it is never readable by others.
  std::string temp = (path.parent_path() / ".").string();
  temp += path.filename().string();
  temp += ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(errno, path);
  int error = 0;
  while (!content.empty() && error == 0) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == 0 && sync_to_storage(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail(error, path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    fail(error, path);
  }
}

}  // namespace olvaro
