#pragma once

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace olvaro::test {

// Mounts a tmpfs of size (as mount takes it: "160m") over dir, in a mount namespace that this
// test process makes its own first, so that no other process sees the volume. Call it before the
// test starts a thread. Nothing when mounted; else why it could not be (always, where the system
// has no mount namespaces).
inline std::optional<std::string> mount_small_volume(const std::filesystem::path& dir,
                                                     const std::string& size) {
#if !defined(__linux__)
  (void)dir;
  (void)size;
  return std::string("no mount namespaces on this system");
#else
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  }
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    return std::string("no tmpfs could be mounted: ") + std::strerror(errno);
  }
  return std::nullopt;
#endif
}

// Unmounts the volume that mount_small_volume mounted over dir.
inline void unmount_small_volume(const std::filesystem::path& dir) {
#if defined(__linux__)
  ::umount2(dir.c_str(), MNT_DETACH);
#else
  (void)dir;
#endif
}

}  // namespace olvaro::test
