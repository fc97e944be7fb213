// The start of the product's shell: its log, the process itself, and the start file through which
// the launcher hands the start to the product app.

#include "product_start/shell_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "process/spawn.h"
#include "state/open_file.h"
#include "state/write_all.h"

namespace olvaro {
namespace {

// A start file's name: the prefix, then the six letters or digits that mkostemp puts in place of
// the X's.
constexpr std::string_view START_FILE_PREFIX = "olvaro-start.";
constexpr std::string_view START_FILE_TEMPLATE = "XXXXXX";

bool is_start_file_name(const std::string& name) {
  const auto letter_or_digit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  return name.size() == START_FILE_PREFIX.size() + START_FILE_TEMPLATE.size() &&
         name.starts_with(START_FILE_PREFIX) &&
         std::all_of(name.begin() + START_FILE_PREFIX.size(), name.end(), letter_or_digit);
}

std::optional<std::string> read_all(int fd) {
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// The start a start file's content holds; nothing when its last field has no ending NUL or it has
// fewer than the three fixed fields.
std::optional<ShellStart> start_of(const std::string& content) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(content.substr(start, end - start));
  if (fields.size() < 3 || start != content.size()) return std::nullopt;
  return ShellStart{fields[2], fields[0], fields[1], {fields.begin() + 3, fields.end()}};
}

[[noreturn]] void throw_errno(const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), path.string());
}

int open_or_throw(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno(path);
  return fd;
}

}  // namespace

Descriptor open_product_log(const std::filesystem::path& log) {
  // Opening never waits for the reader of a named pipe; the product then writes as usual.
  Descriptor opened = open_for_writing(AT_FDCWD, log.string(), O_TRUNC);
  if (opened.get() < 0) throw_errno(log);
  ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
  return opened;
}

pid_t start_shell(const ShellStart& start, int log) {
  const Descriptor null_device(open_or_throw("/dev/null", O_RDONLY));
  return spawn_process("/bin/sh", {"/bin/sh", "-c", start.command}, start.env, start.working_dir,
                       {null_device.get(), log, log}, Leader::session);
}

// The file holds the fields one after the other, each ended by a NUL byte, which none of them
// can contain: working directory, log, command, then one entry per environment variable.
std::filesystem::path write_start_file(const ShellStart& start) {
  std::string path = (std::filesystem::temp_directory_path() /
                      (std::string(START_FILE_PREFIX) + std::string(START_FILE_TEMPLATE)))
                         .string();
  const Descriptor file(::mkostemp(path.data(), O_CLOEXEC));  // mode 0600
  if (file.get() < 0) throw_errno(path);
  std::string content;
  for (const std::string* field :
       {&start.working_dir.native(), &start.log.native(), &start.command}) {
    content += *field;
    content += '\0';
  }
  for (const std::string& entry : start.env) {
    content += entry;
    content += '\0';
  }
  if (const int error = write_all(file.get(), content)) {
    ::unlink(path.c_str());
    throw std::system_error(error, std::generic_category(), path);
  }
  return path;
}

ShellStart take_start_file(const std::filesystem::path& file) {
  const ProcessError refused(file.string() + " ist keine Startdatei von GetOlvaro");
  if (!is_start_file_name(file.filename().string())) throw refused;
  // O_NOFOLLOW: a link in the file's place is refused, not followed; O_NONBLOCK: a named pipe
  // there does not wait for a writer.
  const Descriptor opened(
      ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600) {
    throw refused;
  }
  const std::optional<std::string> content = read_all(opened.get());
  std::optional<ShellStart> start = content ? start_of(*content) : std::nullopt;
  if (!start) throw refused;
  // Removed only while the name still stands for the file that was read.
  struct stat named {};
  if (::lstat(file.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
      named.st_ino == info.st_ino) {
    ::unlink(file.c_str());
  }
  return *std::move(start);
}

pid_t hand_to_product_app(const ShellStart& start, const AppOpener& open) {
  const std::filesystem::path file = write_start_file(start);
  try {
    return open({file.string()});
  } catch (const LaunchNotReported&) {
    throw;
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    throw;
  }
}

}  // namespace olvaro
