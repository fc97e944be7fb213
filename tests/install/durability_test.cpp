// A power loss right after the launcher has done its work: what it reported as done is on the
// volume, whole. The installation on an ext4 volume that the test cuts off as a power loss would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/setup_install.h"
#include "power_loss.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"
#include "temp_home.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class PowerLoss : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    image = fs::temp_directory_path() / ("olvaro-volume-" + std::to_string(::getpid()) + ".img");
    if (const auto why = volume.mount(image, home, "160M")) GTEST_SKIP() << *why;
  }
  void TearDown() override {
    volume.unmount();
    fs::remove(image);
    TempHome::TearDown();
  }

  void cut_power() {
    if (const auto why = volume.cut_power_and_mount_again()) FAIL() << *why;
  }

  fs::path image;
  test::Ext4Volume volume;
};

// Eighteen files in a few folders, each of its own content.
std::vector<test::ZipEntry> product_files() {
  std::vector<test::ZipEntry> entries;
  for (int i = 0; i < 18; ++i) {
    const std::string folder = i < 6 ? "" : i < 12 ? "modules/" : "modules/voice/";
    entries.push_back({folder + "part_" + std::to_string(i) + ".py",
                       "# part " + std::to_string(i) + "\n" + std::string(1000 + 500 * i, 'x')});
  }
  return entries;
}

TEST_F(PowerLoss, RightAfterAnInstallationFindsTheMarkerAndEveryFileWhole) {
  const std::vector<test::ZipEntry> entries = product_files();
  install_setup_package(test::make_zip(entries), [](const std::string&) {});
  ASSERT_TRUE(is_already_installed());

  cut_power();
  EXPECT_TRUE(is_already_installed()) << "the installation was done, and is gone";
  for (const auto& entry : entries) {
    const fs::path file = INSTALL_DIR / entry.name;
    EXPECT_TRUE(fs::exists(file) && read_file(file) == entry.content)
        << entry.name << " is not whole, " << (fs::exists(file) ? fs::file_size(file) : 0)
        << " bytes";
  }
}

TEST_F(PowerLoss, RightAfterALoginFindsTheSessionWhole) {
  _save_session("token-1", "device-1");

  cut_power();
  const StoredSession session = _load_session();
  EXPECT_EQ(session.token, "token-1");
  EXPECT_EQ(session.device_session, "device-1");
}

}  // namespace
}  // namespace olvaro
