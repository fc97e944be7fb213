#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace olvaro {

// The whole content of the regular file at path (a link to one counts). Nothing when it cannot be
// opened or read, or is anything else (a named pipe, a socket, a device, a directory); opening
// never waits for a writer, and nothing is changed.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace olvaro
