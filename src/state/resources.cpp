#include "state/resources.h"

#include <climits>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace olvaro {
namespace {

std::filesystem::path running_program_file() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  buffer.resize(buffer.find('\0'));
  std::error_code ec;
  auto resolved = std::filesystem::canonical(buffer, ec);
  return ec ? std::filesystem::path(buffer) : resolved;
#else
  std::error_code ec;
  auto resolved = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : resolved;
#endif
}

}  // namespace

ResourceLocation resource_location_for(const std::filesystem::path& program_file) {
  const auto macos_dir = program_file.parent_path();
  const auto contents_dir = macos_dir.parent_path();
  const auto bundle_dir = contents_dir.parent_path();
  if (macos_dir.filename() == "MacOS" && contents_dir.filename() == "Contents" &&
      bundle_dir.extension() == ".app") {
    return {true, contents_dir / "Resources"};
  }
  return {false, macos_dir};
}

const ResourceLocation& resource_location() {
  static const ResourceLocation location = resource_location_for(running_program_file());
  return location;
}

std::string _resource_path(std::string_view filename) {
  std::string path = resource_location().directory.string();
  path += '/';
  path += filename;
  return path;
}

}  // namespace olvaro
