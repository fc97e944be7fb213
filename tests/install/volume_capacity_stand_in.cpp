// Stands in for the system's report of a volume's room, in the program that links it in place of
// the installation's own: a test sets what each folder's volume reports.
#include "volume_capacity_stand_in.h"

#include "install/volume_capacity.h"

namespace olvaro {

namespace test {
std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> reported_capacity;
std::vector<std::filesystem::path> capacity_asked_for;
}  // namespace test

std::optional<std::uint64_t> important_use_capacity(const std::filesystem::path& folder) {
  test::capacity_asked_for.push_back(folder);
  return test::reported_capacity ? test::reported_capacity(folder) : std::nullopt;
}

}  // namespace olvaro
