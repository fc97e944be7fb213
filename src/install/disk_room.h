#pragma once

#include <cstdint>
#include <filesystem>

namespace olvaro {

// Room that the installation always leaves free on the volume: the system and the user's programs
// go on writing (logs, caches, swap, the setup script's own downloads right afterwards), and a
// volume filled to the last byte makes them fail in ways no dialog explains. 100 MiB is room for
// that and a small part of any disk of today.
inline constexpr std::uint64_t ROOM_MARGIN = 100ull * 1024 * 1024;

// Free room for the user's files on the volume of the open file or folder fd; as much as can be
// when the system cannot tell.
std::uint64_t free_room(int fd);

// Room for a file about to be written in folder, open as fd: the volume's capacity for important
// use where the system reports one (the Mac's, which counts what the system frees on demand, as
// the Finder does), else free_room(fd). While a file is written, free_room alone tells, since
// only the file system's own count falls as the file grows.
std::uint64_t room_before_writing(int fd, const std::filesystem::path& folder);

// The failure of an installation that needs needed bytes free (the margin included) in folder,
// where free bytes are, by the measure the check used: a LauncherError with a German text that
// says so in megabytes.
[[noreturn]] void disk_too_full(const std::filesystem::path& folder, std::uint64_t needed,
                                std::uint64_t free);

}  // namespace olvaro
