#include "install/unzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "german_text.h"
#include "state/build_settings.h"
#include "temp_home.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::read_file;
using test::write_file;
using test::ZipEntry;

TEST(SafeEntryPath, DropsRootEmptyDotAndDotDotComponents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"setup.sh", "setup.sh"},
      {"../x", "x"},
      {"/tmp/y", "tmp/y"},
      {"a/./b", "a/b"},
      {"a//b", "a/b"},
      {"a/../b", "a/b"},
      {"../../../../etc/f", "etc/f"},
      {"dir/", "dir"},
      {"./", ""},
      {"/", ""},
      {"..", ""},
      {"...", "..."},
      {"a/..b/c..", "a/..b/c.."},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(safe_entry_path(name), expected) << name;
  }
}

class Unzip : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    target = home / "target";
    fs::create_directories(target);
  }

  void unzip(const std::vector<ZipEntry>& entries) {
    write_file(archive(), make_zip(entries));
    unzip_archive(archive(), target);
  }

  fs::path archive() const { return home / "package.zip"; }

  fs::path target;
};

// Larger than the copy buffer, and not a repeat of one block, so every chunk must land in order.
std::string large_content() {
  std::mt19937 random(7);
  std::string content(1024 * 1024 + 17, '\0');
  for (char& c : content) c = static_cast<char>('a' + random() % 26);
  return content;
}

TEST_F(Unzip, WritesNestedFilesAndDirectories) {
  const std::string big = large_content();
  unzip({{"setup.sh", "echo hi\n"},
         {"pkg/sub/deep/module.py", "print('x')\n"},
         {"pkg/__init__.py", ""},
         {"empty/", "", ZipEntry::Kind::directory},
         {"data/big.bin", big}});

  EXPECT_EQ(read_file(target / "setup.sh"), "echo hi\n");
  EXPECT_EQ(read_file(target / "pkg/sub/deep/module.py"), "print('x')\n");
  EXPECT_TRUE(fs::is_regular_file(target / "pkg/__init__.py"));
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_EQ(read_file(target / "data/big.bin"), big);
}

TEST_F(Unzip, OverwritesExistingFilesAndKeepsOthers) {
  write_file(target / "olvaro_voice.py", "an older and much longer version of the file\n");
  write_file(target / "models/old.bin", "left from an earlier installation");

  unzip({{"olvaro_voice.py", "new\n"}, {"models/new.bin", "fresh"}});

  EXPECT_EQ(read_file(target / "olvaro_voice.py"), "new\n");
  EXPECT_EQ(read_file(target / "models/new.bin"), "fresh");
  EXPECT_EQ(read_file(target / "models/old.bin"), "left from an earlier installation");
}

TEST_F(Unzip, NeverWritesThroughLinksAlreadyOnDisk) {
  const fs::path outside = home / "outside";
  write_file(outside / "victim", "keep me");
  fs::create_directory_symlink(outside, target / "lib");
  fs::create_directory_symlink(outside, target / "cache");
  fs::create_symlink(outside / "victim", target / "config.txt");
  fs::create_directories(target / "real");
  fs::create_directory_symlink(outside, target / "real/link");

  unzip({{"lib/x", "x"},
         {"cache/", "", ZipEntry::Kind::directory},
         {"config.txt", "config"},
         {"real/link/y", "y"},
         {"victim", "not the outside one"}});

  EXPECT_EQ(read_file(outside / "victim"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  for (const char* path : {"lib", "cache", "real/link"}) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target / path))) << path;
  }
  EXPECT_EQ(read_file(target / "lib/x"), "x");
  EXPECT_EQ(read_file(target / "real/link/y"), "y");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target / "config.txt")));
  EXPECT_EQ(read_file(target / "config.txt"), "config");
}

TEST_F(Unzip, StoredLinksBecomePlainFiles) {
  unzip({{"python3", "/usr/bin/python3", ZipEntry::Kind::link},
         {"escape", "../../outside", ZipEntry::Kind::link}});

  for (const auto& [name, target_text] :
       {std::pair{"python3", "/usr/bin/python3"}, std::pair{"escape", "../../outside"}}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target / name))) << name;
    EXPECT_EQ(read_file(target / name), target_text);
  }
}

// Names built at random from root, empty, "." and ".." pieces all stay inside the target.
TEST_F(Unzip, RandomNamesStayInsideTarget) {
  const std::vector<std::string> pieces = {"", ".", "..", "a", "b", "..."};
  std::mt19937 random(42);
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 300; ++i) {
    std::string name = random() % 2 ? "/" : "";
    const int depth = static_cast<int>(random() % 5);
    for (int d = 0; d < depth; ++d) name += pieces[random() % pieces.size()] + "/";
    name += 'f';
    name += std::to_string(i);
    entries.push_back({name, name});
  }
  unzip(entries);

  for (const ZipEntry& entry : entries) {
    EXPECT_EQ(read_file(target / safe_entry_path(entry.name)), entry.name) << entry.name;
  }
  for (const auto& item : fs::recursive_directory_iterator(home)) {
    if (!item.is_directory()) {
      const fs::path relative = item.path().lexically_relative(target);
      EXPECT_TRUE(item.path() == archive() || *relative.begin() != "..") << item.path();
    }
  }
}

std::string corrupted_data_archive() {
  const std::string content(4000, 'z');
  std::string archive = make_zip({{"a.txt", content}, {"b.txt", "b"}});
  // The deflated data follows the 30-byte local header and the 5-byte name.
  archive[30 + 5 + 3] = static_cast<char>(archive[30 + 5 + 3] ^ 0x55);
  return archive;
}

TEST_F(Unzip, UnreadableArchivesFailWithAdviceThenTheArchive) {
  const std::string good = make_zip({{"a.txt", std::string(1000, 'a')}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty body", ""},
      {"not a zip", "<html>Fehler</html>"},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"damaged data", corrupted_data_archive()},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    write_file(archive(), body);
    try {
      unzip_archive(archive(), target);
      ADD_FAILURE() << "no failure";
    } catch (const ZipError& error) {
      const std::string text = error.what();
      EXPECT_TRUE(text.starts_with(
          "Das Setup-Paket ist beschädigt oder unvollständig angekommen. Bitte versuche es "
          "erneut; hilft das nicht, schreibe an den Support (" OLVARO_SUPPORT_EMAIL
          ").\nDas "
          "Setup-Archiv " +
          archive().string()))
          << text;
      EXPECT_EQ(test::misspelt_word(text), "") << text;
    }
    EXPECT_EQ(read_file(archive()), body);
  }
}

}  // namespace
}  // namespace olvaro
