#include "state/storage_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace olvaro {
namespace {

int retried(int (*call)(int), int fd) noexcept {
  while (call(fd) != 0) {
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
int fcntl_sync(int fd, int command) noexcept {
  while (::fcntl(fd, command) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOTSUP || errno == ENOTTY || errno == EINVAL) return retried(::fsync, fd);
    return errno;
  }
  return 0;
}
#endif

}  // namespace

int sync_durable(int fd) noexcept {
#if defined(__APPLE__)
  return fcntl_sync(fd, F_FULLFSYNC);
#else
  return retried(::fsync, fd);
#endif
}

int sync_ordered(int fd) noexcept {
#if defined(__APPLE__)
  return fcntl_sync(fd, F_BARRIERFSYNC);
#else
  return retried(::fsync, fd);
#endif
}

}  // namespace olvaro
