// Installing on a small volume: saving the archive and unpacking stop before the volume is left
// with less than 100 MiB free, say how much room the setup package needs and where, and leave no
// part of the file they were writing, no marker, and the stored session as it was.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "install/setup_install.h"
#include "small_volume.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "state/session.h"
#include "temp_home.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;

constexpr std::uint64_t MiB = 1024 * 1024;
// The room the installation leaves free, as the note of this change gives it.
constexpr std::uint64_t MARGIN = 100 * MiB;

std::uint64_t free_bytes(const fs::path& path) {
  struct statvfs volume {};
  EXPECT_EQ(::statvfs(path.c_str(), &volume), 0);
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

// Sets the size that the archive's single entry declares, in its local header and in the
// central directory, to declared: the data stays as it is.
std::string declaring(std::string zip, std::uint32_t declared) {
  const auto put = [&zip, declared](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
  };
  put(22);  // local file header: uncompressed size
  const std::size_t central = zip.find("PK\x01\x02");
  put(central + 24);  // central directory header: uncompressed size
  return zip;
}

struct Package {
  const char* label;
  // Made when the row runs: the table itself is built in every process of the test program.
  std::vector<test::ZipEntry> (*entries)();
  std::optional<std::uint32_t> declared;  // the single entry's declared size, when it lies
  std::optional<std::string> needed_mb;   // the room the text must ask for, when it is known
  bool fits;
  bool archive_too_large = false;  // the archive itself does not fit beside the margin
};

void PrintTo(const Package& package, std::ostream* out) {
  *out << package.label;
}

std::vector<test::ZipEntry> one_entry_of_80_mib() {
  return {{"olvaro_morgen.py", std::string(80 * MiB, '#')}};
}

std::vector<test::ZipEntry> an_entry_of_40_mib_and_a_script() {
  return {{"olvaro_morgen.py", std::string(40 * MiB, '#')}, {"setup.sh", "exit 0\n"}};
}

// Bytes that do not compress: the archive is as large as its entry.
std::vector<test::ZipEntry> an_entry_of_64_mib_of_noise() {
  std::mt19937 random(7);
  std::string bytes(64 * MiB, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return {{"olvaro_morgen.py", bytes}, {"setup.sh", "echo finished > setup_finished\n"}};
}

std::vector<test::ZipEntry> many_small_entries() {
  std::vector<test::ZipEntry> entries;
  for (int i = 0; i < 80; ++i) {
    entries.push_back({"models/part-" + std::to_string(i) + ".bin", std::string(MiB, 'm')});
  }
  return entries;
}

// A volume of 160 MiB: 60 MiB can be unpacked before the margin is reached.
class SmallVolume : public test::TempHome, public ::testing::WithParamInterface<Package> {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (const auto why = test::mount_small_volume(home, "160m")) GTEST_SKIP() << *why;
    mounted = true;
    _save_session("t", "d");
    session_bytes = read_file(SESSION_FILE);
  }
  void TearDown() override {
    if (mounted) test::unmount_small_volume(home);
    TempHome::TearDown();
  }
  bool mounted = false;
  std::string session_bytes;
};

TEST_P(SmallVolume, UnpacksWhatFitsAndStopsBeforeTheMarginWithTheRoomItNeeds) {
  const Package& package = GetParam();
  const std::vector<test::ZipEntry> entries = package.entries();
  std::string zip = test::make_zip(entries);
  if (package.declared) zip = declaring(zip, *package.declared);

  std::optional<std::string> failure;
  try {
    install_setup_package(zip, [](const std::string&) {});
  } catch (const LauncherError& error) {
    failure = error.what();
  }

  if (package.fits) {
    EXPECT_FALSE(failure) << *failure;
    EXPECT_TRUE(is_already_installed());
    EXPECT_EQ(read_file(INSTALL_DIR / entries[0].name), entries[0].content);
    return;
  }
  ASSERT_TRUE(failure) << "the package was unpacked";
  // The archive and the margin, in MB rounded up.
  const std::optional<std::string> needed_mb =
      package.archive_too_large
          ? std::optional(std::to_string((zip.size() + MARGIN + 999'999) / 1'000'000))
          : package.needed_mb;
  const fs::path folder = package.archive_too_large ? APP_DIR : INSTALL_DIR;
  const std::string start = test::texts::disk_too_full(needed_mb.value_or(""), folder.string());
  if (needed_mb) {
    EXPECT_TRUE(failure->starts_with(start)) << *failure;
  } else {
    EXPECT_TRUE(failure->starts_with(start.substr(0, start.find("mindestens ")))) << *failure;
  }
  EXPECT_TRUE(failure->ends_with(test::texts::DISK_TOO_FULL_END)) << *failure;
  EXPECT_FALSE(is_already_installed());
  EXPECT_FALSE(fs::exists(INSTALL_DIR / "setup_finished"));
  EXPECT_EQ(read_file(SESSION_FILE), session_bytes);
  if (package.archive_too_large) {
    EXPECT_FALSE(fs::exists(APP_DIR / "olvaro_setup.zip"));
  }
  // No part of the file being written is left, and the volume keeps its margin but for the last
  // piece written.
  for (const auto& entry : fs::recursive_directory_iterator(INSTALL_DIR)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().lexically_relative(INSTALL_DIR).string();
    bool whole = false;
    for (const auto& written : entries) {
      whole = whole || (written.name == name && read_file(entry.path()) == written.content);
    }
    EXPECT_TRUE(whole && !package.declared) << "part of " << name << " is left";
  }
  EXPECT_GE(free_bytes(home), MARGIN - MiB);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallVolume,
    ::testing::Values(
        // 80 MiB and the margin: 188,743,680 bytes, that is 189 MB.
        Package{"one_entry_over_the_room_left", one_entry_of_80_mib, std::nullopt, "189", false},
        Package{"an_entry_larger_than_it_declares", one_entry_of_80_mib, 1000, std::nullopt, false},
        Package{"many_small_entries_together_over_the_room_left", many_small_entries, std::nullopt,
                std::nullopt, false},
        Package{"an_archive_over_the_room_left", an_entry_of_64_mib_of_noise, std::nullopt,
                std::nullopt, false, true},
        Package{"an_archive_that_fits", an_entry_of_40_mib_and_a_script, std::nullopt, std::nullopt,
                true}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

}  // namespace
}  // namespace olvaro
