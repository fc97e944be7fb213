#pragma once

#include <filesystem>

namespace olvaro {

// Path of the install marker .setup_complete in the install directory.
std::filesystem::path install_marker_path();

// True when the install marker exists (a link counts when its target exists). When its existence
// cannot be determined, the product counts as not installed.
bool is_already_installed() noexcept;

}  // namespace olvaro
