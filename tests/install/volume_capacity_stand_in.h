#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace olvaro::test {

// What the stand-in reports for a folder's volume (unset: nothing, as on Linux), and the folders
// it was asked for.
extern std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> reported_capacity;
extern std::vector<std::filesystem::path> capacity_asked_for;

}  // namespace olvaro::test
