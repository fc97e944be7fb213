#include "state/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace olvaro {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

void replace_file(const std::filesystem::path& path, std::string_view content) {
  // mkstemp creates the file with mode 0600, so it is never readable by others.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(errno, "Anlegen von " + temp + " fehlgeschlagen");
  int error = 0;
  while (!content.empty() && error == 0) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail(error, "Schreiben von " + temp + " fehlgeschlagen");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    fail(error, "Speichern von " + path.string() + " fehlgeschlagen");
  }
}

}  // namespace olvaro
