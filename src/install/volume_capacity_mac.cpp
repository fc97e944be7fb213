#include "install/volume_capacity.h"

#include <CoreFoundation/CoreFoundation.h>

namespace olvaro {

// NSURLVolumeAvailableCapacityForImportantUsageKey, through Core Foundation's name for it
// (CFURL.h, macOS 10.13): a CFNumber of bytes. A fresh URL each time, since a URL keeps the
// values it has read.
std::optional<std::uint64_t> important_use_capacity(const std::filesystem::path& folder) {
  const std::string path = folder.string();
  const CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
      static_cast<CFIndex>(path.size()), true);
  if (!url) return std::nullopt;
  CFTypeRef value = nullptr;
  const Boolean found = CFURLCopyResourcePropertyForKey(
      url, kCFURLVolumeAvailableCapacityForImportantUsageKey, &value, nullptr);
  CFRelease(url);
  std::optional<std::uint64_t> capacity;
  SInt64 bytes = 0;
  if (found && value && CFGetTypeID(value) == CFNumberGetTypeID() &&
      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &bytes) &&
      bytes >= 0) {
    capacity = static_cast<std::uint64_t>(bytes);
  }
  if (value) CFRelease(value);
  return capacity;
}

}  // namespace olvaro
