// The Mac's own report of a volume's room, read from the system: the capacity for important use
// of the home folder's volume is there, and no larger than the volume.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdint>
#include <optional>

#include "install/volume_capacity.h"
#include "temp_home.h"

namespace olvaro {
namespace {

class VolumeCapacity : public test::TempHome {};

TEST_F(VolumeCapacity, TheHomeVolumeReportsItsCapacityForImportantUse) {
  const std::optional<std::uint64_t> capacity = important_use_capacity(home);
  ASSERT_TRUE(capacity) << "no capacity for important use reported for " << home;
  struct statfs volume {};
  ASSERT_EQ(::statfs(home.c_str(), &volume), 0);
  EXPECT_GT(*capacity, 0u);
  EXPECT_LE(*capacity, static_cast<std::uint64_t>(volume.f_blocks) * volume.f_bsize);
}

}  // namespace
}  // namespace olvaro
