#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace olvaro {

// A ZIP archive could not be read; what() is a German text that names the archive.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entry name as a path relative to the target directory: a leading "/" and every empty,
// "." and ".." component dropped. Empty when no component is left.
std::string safe_entry_path(std::string_view name);

// Unpacks every entry of archive into the existing target_dir, except one at the top level that
// bears the install marker's name (in any letter case): directories are created, files
// overwritten, other files left alone. Nothing is written outside target_dir, not even through a
// link already on disk there (such a link is replaced); links stored in the archive become plain
// files holding the link's target. Each file is written beside its place, synced and renamed
// there, so whatever stands in the way (a link, a named pipe) is replaced, a file that cannot be
// written whole is not left behind, and a name never stands for less than the whole file; every
// folder that names one is synced at the end, and what an interrupted run left in a folder goes
// when the folder is first written. The volume keeps ROOM_MARGIN free: the bytes written are
// counted and the room measured before each file (room_before_writing) and while it is written;
// when it runs short, LauncherError says how much room the package needs. Throws ZipError, or
// FileError when writing fails (a full quota among them).
void unzip_archive(const std::filesystem::path& archive, const std::filesystem::path& target_dir);

}  // namespace olvaro
