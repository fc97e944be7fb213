#include "state/storage_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace olvaro {
namespace {

// A file system that cannot sync at all (a folder on some network or FUSE volumes: EINVAL) leaves
// nothing more to be done, and is no failure.
int fsync_retried(int fd) noexcept {
  while (::fsync(fd) != 0) {
    if (errno == EINVAL || errno == ENOTSUP) return 0;
    if (errno != EINTR) return errno;
  }
  return 0;
}

#if defined(__APPLE__)
// On the Mac, fsync hands the data to the drive, which may keep it in its cache and write it in
// any order (fsync(2)). F_FULLFSYNC also has the drive write its cache out; F_BARRIERFSYNC has it
// write everything synced before the barrier before anything that follows, without waiting for
// it (fcntl(2); xnu's kern_descrip.c turns it into F_FULLFSYNC where the file system has no
// barrier). A file system with neither (some network volumes) gets the fsync it offers.
constexpr int TO_THE_DRIVE = F_FULLFSYNC;
constexpr int IN_ORDER = F_BARRIERFSYNC;

int sync_with(int fd, int command) noexcept {
  while (::fcntl(fd, command) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOTSUP || errno == ENOTTY || errno == EINVAL) return fsync_retried(fd);
    return errno;
  }
  return 0;
}
#else
// Elsewhere fsync reaches the drive, and so keeps the order too.
constexpr int TO_THE_DRIVE = 0;
constexpr int IN_ORDER = 0;

int sync_with(int fd, int) noexcept {
  return fsync_retried(fd);
}
#endif

}  // namespace

int sync_durable(int fd) noexcept {
  return sync_with(fd, TO_THE_DRIVE);
}

int sync_ordered(int fd) noexcept {
  return sync_with(fd, IN_ORDER);
}

}  // namespace olvaro
