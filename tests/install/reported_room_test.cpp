// Where the system reports a volume's room itself (the Mac's capacity for important use, which
// counts what it frees on demand), that figure decides before each file is written, and the text
// gives the figure that the check used; while a file is written, the file system's own count
// decides.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "install/setup_install.h"
#include "small_volume.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "temp_home.h"
#include "texts.h"
#include "volume_capacity_stand_in.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MB = 1000 * 1000;
constexpr std::uint64_t MiB = 1024 * 1024;

class ReportedRoom : public test::TempHome {
 protected:
  void TearDown() override {
    test::reported_capacity = nullptr;
    test::capacity_asked_for.clear();
    if (mounted) test::unmount_small_volume(home);
    TempHome::TearDown();
  }

  // The installation's failure text.
  std::string install_failure(const std::string& package) {
    try {
      install_setup_package(package, [](const std::string&) {});
    } catch (const LauncherError& error) {
      return error.what();
    }
    ADD_FAILURE() << "the package was installed";
    return "";
  }

  bool mounted = false;
};

TEST_F(ReportedRoom, DecidesBeforeTheArchiveAndEachFileAndIsTheFigureTold) {
  const std::string package = test::make_zip(
      {{"olvaro_morgen.py", "print('Guten Morgen')\n"}, {"modules/voice.py", "print('Hallo')\n"}});
  struct Case {
    const char* label;
    fs::path short_folder;  // the one folder whose volume reports 50 MB
  };
  for (const Case& c : {Case{"the archive's folder", APP_DIR},
                        Case{"a folder of the package's", INSTALL_DIR / "modules"}}) {
    SCOPED_TRACE(c.label);
    test::reported_capacity = [&c](const fs::path& folder) -> std::optional<std::uint64_t> {
      if (folder == c.short_folder) return 50 * MB;
      return 1'000'000 * MB;
    };
    const std::string text = install_failure(package);
    const fs::path told = c.short_folder == APP_DIR ? APP_DIR : INSTALL_DIR;
    EXPECT_TRUE(text.starts_with(test::texts::disk_too_full("", "").substr(0, 40))) << text;
    EXPECT_NE(text.find(" für " + told.string() + ", frei sind 50 MB."), std::string::npos) << text;
    EXPECT_FALSE(is_already_installed());
    EXPECT_FALSE(fs::exists(INSTALL_DIR / "modules" / "voice.py"));
  }
  EXPECT_NE(
      std::find(test::capacity_asked_for.begin(), test::capacity_asked_for.end(), INSTALL_DIR),
      test::capacity_asked_for.end());
}

TEST_F(ReportedRoom, WhileAFileIsWrittenTheFileSystemsOwnCountDecides) {
  if (const auto why = test::mount_small_volume(home, "160m")) GTEST_SKIP() << *why;
  mounted = true;
  // Room the system would free on demand, which a Linux volume never frees.
  test::reported_capacity = [](const fs::path&) { return std::optional(1'000'000 * MB); };
  const std::string text =
      install_failure(test::make_zip({{"olvaro_morgen.py", std::string(80 * MiB, '#')}}));
  const std::size_t at = text.find(", frei sind ");
  ASSERT_NE(at, std::string::npos) << text;
  // The count while writing: under the margin of 100 MiB, 104.9 MB; before the file the volume
  // had 160 MiB.
  EXPECT_LT(std::stoull(text.substr(at + 12)), 105u) << "not the count while writing: " << text;
  EXPECT_FALSE(fs::exists(INSTALL_DIR / "olvaro_morgen.py"));
}

}  // namespace
}  // namespace olvaro
