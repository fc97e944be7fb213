#include "install/disk_room.h"

#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/statvfs.h>
#endif

#include <limits>
#include <string>

#include "install/volume_capacity.h"
#include "state/launcher_error.h"

namespace olvaro {
namespace {

// Megabytes as the Finder counts them (1 MB = 1,000,000 bytes).
constexpr std::uint64_t MB = 1000 * 1000;

}  // namespace

std::uint64_t free_room(int fd) {
#if defined(__APPLE__)
  // The Mac's statvfs gives block counts of 32 bits, cut off on large volumes; statfs gives 64.
  struct statfs volume {};
  if (::fstatfs(fd, &volume) != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_bsize;
#else
  struct statvfs volume {};
  if (::fstatvfs(fd, &volume) != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
#endif
}

std::uint64_t room_before_writing(int fd, const std::filesystem::path& folder) {
  if (const auto capacity = important_use_capacity(folder)) return *capacity;
  return free_room(fd);
}

void disk_too_full(const std::filesystem::path& folder, std::uint64_t needed, std::uint64_t free) {
  throw LauncherError(
      "Auf dem Datenträger ist nicht genug Platz für das Setup-Paket. Bitte schaffe Platz, zum "
      "Beispiel indem du nicht mehr benötigte Dateien löschst, und versuche es erneut.\nEs "
      "braucht mindestens " +
      std::to_string((needed + MB - 1) / MB) + " MB freien Speicher für " + folder.string() +
      ", frei sind " + std::to_string(free / MB) + " MB.");
}

}  // namespace olvaro
