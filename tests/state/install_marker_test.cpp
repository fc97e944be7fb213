// The install marker: any existing entry counts.
#include <filesystem>

#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state_fixture.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST_F(StateTest, InstallMarkerCountsAnyExistingEntry) {
  EXPECT_FALSE(is_already_installed());
  fs::create_directories(INSTALL_DIR);

  write_file(install_marker_path(), "");
  EXPECT_TRUE(is_already_installed());
  fs::remove(install_marker_path());

  fs::create_directory(install_marker_path());
  EXPECT_TRUE(is_already_installed());
  fs::remove(install_marker_path());

  fs::create_symlink(INSTALL_DIR / "missing-target", install_marker_path());
  EXPECT_FALSE(is_already_installed());
  write_file(INSTALL_DIR / "missing-target", "");
  EXPECT_TRUE(is_already_installed());
}

}  // namespace
}  // namespace olvaro
