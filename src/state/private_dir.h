#pragma once

#include <filesystem>

namespace olvaro {

// Creates the folder with its missing parents, the folder itself for its owner alone (0700). An
// existing one, or the user's own link to a folder, is used as it is; one that others may write
// is made the user's alone first. A folder or link that another account owns is refused with a
// LauncherError that names it. A folder made here is made to last (its parent synced). Other
// failures throw FileError.
void make_private_directory(const std::filesystem::path& dir);

}  // namespace olvaro
