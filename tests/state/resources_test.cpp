// Where the launcher finds its own images: the bundle's resources or the program's folder.
#include <gtest/gtest.h>

#include <string>

#include "state/resources.h"

namespace olvaro {
namespace {

TEST(ResourceLocation, BundleOrProgramFolder) {
  const auto bundle = resource_location_for("/Applications/GetOlvaro.app/Contents/MacOS/GetOlvaro");
  EXPECT_TRUE(bundle.packaged);
  EXPECT_EQ(bundle.directory, "/Applications/GetOlvaro.app/Contents/Resources");

  const auto plain = resource_location_for("/home/demo/build/GetOlvaro");
  EXPECT_FALSE(plain.packaged);
  EXPECT_EQ(plain.directory, "/home/demo/build");

  EXPECT_FALSE(resource_location_for("/x/Contents/MacOS/GetOlvaro").packaged);
}

TEST(ResourcePath, IsTheFileBesideTheProgramWithItsPlaceholderKept) {
  EXPECT_EQ(_resource_path("orb_{:03d}.png"), std::string(TEST_PROGRAM_DIR) + "/orb_{:03d}.png");
  EXPECT_FALSE(resource_location().packaged);
}

}  // namespace
}  // namespace olvaro
