#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace olvaro::test {

// A file system entry that is not a regular file.
enum class Special { named_pipe, directory, socket };

inline const char* special_name(Special kind) {
  switch (kind) {
    case Special::named_pipe:
      return "named_pipe";
    case Special::directory:
      return "directory";
    case Special::socket:
      return "socket";
  }
  return "";
}

// Creates such an entry at path (its folder included); the socket is bound, and nobody listens.
inline void make_special(const std::filesystem::path& path, Special kind) {
  std::filesystem::create_directories(path.parent_path());
  bool made = false;
  if (kind == Special::named_pipe) {
    made = ::mkfifo(path.c_str(), 0600) == 0;
  } else if (kind == Special::directory) {
    made = std::filesystem::create_directory(path);
  } else {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (!made) throw std::runtime_error("cannot make " + path.string());
}

// The kind of entry at path, as the file system tells it.
inline std::filesystem::file_type type_at(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).type();
}

inline std::filesystem::file_type file_type_of(Special kind) {
  switch (kind) {
    case Special::named_pipe:
      return std::filesystem::file_type::fifo;
    case Special::directory:
      return std::filesystem::file_type::directory;
    case Special::socket:
      return std::filesystem::file_type::socket;
  }
  return std::filesystem::file_type::none;
}

}  // namespace olvaro::test
