#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace olvaro::test {

// Whether name is one of the launcher's temporary names, as it makes them: ".olvaro-" and twelve
// letters and digits for a file being written, ".setup_stdout." or ".setup_stderr." and six for a
// capture of the setup script's output.
inline bool is_launchers_temporary(const std::string& name) {
  const auto tail = [&name](std::size_t prefix) { return name.size() - prefix; };
  return (name.starts_with(".olvaro-") && tail(8) == 12) ||
         ((name.starts_with(".setup_stdout.") || name.starts_with(".setup_stderr.")) &&
          tail(14) == 6);
}

// The launcher's temporary files anywhere below folder.
inline std::vector<std::filesystem::path> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code missing;
  for (std::filesystem::recursive_directory_iterator it(folder, missing), end; it != end; ++it) {
    if (is_launchers_temporary(it->path().filename().string())) found.push_back(it->path());
  }
  return found;
}

}  // namespace olvaro::test
