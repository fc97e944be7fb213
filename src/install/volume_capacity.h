// The room that the system itself reports for a folder's volume, where it counts otherwise than
// the file system's free blocks (on macOS; other systems report none of their own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace olvaro {

// The volume's capacity for important use, in bytes: the free room together with the room the
// system frees on demand (purgeable space), as the Finder shows it; nothing where there is no such
// figure or it cannot be read.
std::optional<std::uint64_t> important_use_capacity(const std::filesystem::path& folder);

}  // namespace olvaro
