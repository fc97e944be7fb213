#include "install/volume_capacity.h"

namespace olvaro {

std::optional<std::uint64_t> important_use_capacity(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace olvaro
