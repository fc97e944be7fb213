#include "power_loss.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace olvaro::test {
namespace {

// From the kernel's fs/ext4/ext4.h: the shutdown request, and its kind that drops the journal's
// last transactions as a power loss does.
constexpr unsigned long EXT4_IOC_SHUTDOWN = _IOR('X', 125, __u32);
constexpr __u32 EXT4_GOING_FLAGS_NOLOGFLUSH = 0x2;

std::string quoted(const std::filesystem::path& path) {
  std::string text = path.string();
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

std::optional<std::string> run(const std::string& command, const char* what) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return std::string(what);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Ext4Volume::mount(const std::filesystem::path& image,
                                             const std::filesystem::path& dir,
                                             const std::string& size) {
  image_ = image;
  dir_ = dir;
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  }
  if (auto why = run("mkfs.ext4 -q -F " + quoted(image) + " " + size,
                     "mkfs.ext4 cannot make an image (e2fsprogs missing?)")) {
    return why;
  }
  if (auto why = run("mount -t ext4 -o loop " + quoted(image) + " " + quoted(dir),
                     "the image cannot be mounted through a loop device")) {
    return why;
  }
  mounted_ = true;
  return std::nullopt;
}

std::optional<std::string> Ext4Volume::cut_power_and_mount_again() {
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::string("the volume cannot be opened: ") + std::strerror(errno);
  __u32 flags = EXT4_GOING_FLAGS_NOLOGFLUSH;
  const int cut = ::ioctl(fd, EXT4_IOC_SHUTDOWN, &flags);
  const int error = errno;
  ::close(fd);
  if (cut != 0) return std::string("the volume cannot be shut down: ") + std::strerror(error);
  if (::umount2(dir_.c_str(), 0) != 0) {
    return std::string("the volume cannot be unmounted: ") + std::strerror(errno);
  }
  mounted_ = false;
  if (auto why = run("mount -t ext4 -o loop " + quoted(image_) + " " + quoted(dir_),
                     "the image cannot be mounted again")) {
    return why;
  }
  mounted_ = true;
  return std::nullopt;
}

void Ext4Volume::unmount() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  mounted_ = false;
}

}  // namespace olvaro::test
