#pragma once

#include <filesystem>
#include <string_view>

namespace olvaro {

// Replaces the file's whole content in one step: a temporary file beside it (mode 0600) is
// written, synced and renamed over it, so no reader ever sees part of it. Throws
// std::system_error and then leaves no temporary file; the earlier file stays as it was.
void replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace olvaro
