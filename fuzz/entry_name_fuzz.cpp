// Any archive entry name: its safe relative path keeps only real components, in their order, and
// joined to a directory never leaves it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install/unzip.h"

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string relative = olvaro::safe_entry_path(name);
  if (relative.empty()) return 0;

  require(olvaro::safe_entry_path(relative) == relative);
  const auto kept = components(relative);
  for (const std::string_view part : kept) require(!part.empty() && part != "." && part != "..");
  // Nothing is renamed or reordered, only dropped.
  const auto given = components(name);
  auto next = given.begin();
  for (const std::string_view part : kept) {
    next = std::find(next, given.end(), part);
    require(next != given.end());
    ++next;
  }

  const std::filesystem::path base = "/base/dir";
  const std::filesystem::path joined = (base / relative).lexically_normal();
  require(std::mismatch(base.begin(), base.end(), joined.begin(), joined.end()).first ==
          base.end());
  const std::filesystem::path inside = joined.lexically_relative(base);
  require(!inside.empty() && *inside.begin() != "." && *inside.begin() != "..");
  return 0;
}
