// Every failure of the file system that the user can meet while the launcher saves the session or
// installs, made by the system call that fails: a German text that says what happened and what to
// do, then the file and the failure; a full quota is told as a quota, and a sync cut short by a
// signal is made again.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "failing_calls.h"
#include "install/setup_install.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"
#include "temp_home.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::read_file;

struct Place {
  const char* label;
  Call call;
  fs::path (*file)();  // the file the call fails on, as the user knows it
  bool in_folder;      // the call concerns a file in that folder (a temporary one, unnamed)
  bool installs;       // the place is reached by an installation, else by a login's save
  bool room_text;      // a full disk here is the installation's own room failure
};

struct Failure {
  int error;
  const char* code;
  const char* start;
};

struct Row {
  Place place;
  Failure failure;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.place.label << " " << row.failure.code;
}

const Place PLACES[] = {
    {"session_save", Call::write, [] { return SESSION_FILE; }, true, false, false},
    {"archive", Call::write, [] { return APP_DIR / "olvaro_setup.zip"; }, true, true, true},
    {"entry", Call::write, [] { return INSTALL_DIR / "olvaro_morgen.py"; }, true, true, true},
    {"marker", Call::renameat, [] { return install_marker_path(); }, false, true, false},
    {"private_folder", Call::mkdir, [] { return APP_DIR; }, false, true, false},
};

const Failure FAILURES[] = {
    {ENOSPC, "ENOSPC", test::texts::NO_ROOM_LEFT},
    {EDQUOT, "EDQUOT", test::texts::QUOTA_USED_UP},
    {EACCES, "EACCES", test::texts::NOT_ALLOWED_TO_WRITE},
    {EROFS, "EROFS", test::texts::READ_ONLY_VOLUME},
    {EIO, "EIO", test::texts::DISK_FAULT},
};

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const Place& place : PLACES) {
    for (const Failure& failure : FAILURES) all.push_back({place, failure});
  }
  return all;
}

// Words of the C library's and the C++ library's English failure texts.
const char* const ENGLISH[] = {"error",      "Error",  "space",    "device",
                               "denied",     "quota",  "exceeded", "Read-only",
                               "filesystem", "cannot", "No such",  "Permission"};

class FileFailure : public test::TempHome, public ::testing::WithParamInterface<Row> {
 protected:
  void TearDown() override {
    test::stop_failing();
    TempHome::TearDown();
  }
};

TEST_P(FileFailure, IsToldInGermanWithWhatToDoThenTheFileAndTheFailure) {
  const Place& place = GetParam().place;
  const Failure& failure = GetParam().failure;
  const fs::path file = place.file();
  const std::string package = test::make_zip({{"olvaro_morgen.py", "print('Guten Morgen')\n"}});
  test::fail_calls(
      place.call,
      [&](const fs::path& path) {
        return place.in_folder ? path.parent_path() == file.parent_path() : path == file;
      },
      failure.error);

  std::string text;
  try {
    if (place.installs) {
      install_setup_package(package, [](const std::string&) {});
    } else {
      _save_session("t", "d");
    }
    ADD_FAILURE() << "nothing failed";
  } catch (const std::exception& error) {
    text = error.what();
  }
  ASSERT_EQ(test::stop_failing(), 1) << "the failure was not made";

  if (failure.error == ENOSPC && place.room_text) {
    // The package does not fit: the installation says how much room it needs, and where.
    const std::string room = test::texts::disk_too_full("", "");
    EXPECT_TRUE(text.starts_with(room.substr(0, room.find('\n')))) << text;
    EXPECT_NE(text.find(file.parent_path().string() + ", frei sind "), std::string::npos) << text;
  } else {
    EXPECT_TRUE(text.starts_with(failure.start)) << text;
    const std::size_t line = text.find('\n');
    ASSERT_NE(line, std::string::npos) << text;
    const std::string detail = text.substr(line + 1);
    EXPECT_NE(detail.find(file.string()), std::string::npos) << text;
    EXPECT_NE(detail.find(failure.code), std::string::npos) << text;
    EXPECT_EQ(text.find(".olvaro-"), std::string::npos) << "a temporary name: " << text;
  }
  if (failure.error == EDQUOT) {
    EXPECT_EQ(text.find("frei sind"), std::string::npos) << "a quota is no full disk: " << text;
  }
  // The paths are the user's (this test's HOME holds "Application Support"); the rest is German.
  std::string words = text;
  for (std::size_t at; (at = words.find(home.string())) != std::string::npos;) {
    words.erase(at, words.find_first_of(":,\n", at) - at);
  }
  EXPECT_EQ(words.find(std::strerror(failure.error)), std::string::npos) << text;
  for (const char* english : ENGLISH) EXPECT_EQ(words.find(english), std::string::npos) << text;
  EXPECT_FALSE(is_already_installed());
}

INSTANTIATE_TEST_SUITE_P(Table, FileFailure, ::testing::ValuesIn(rows()), [](const auto& row) {
  return std::string(row.param.place.label) + "_" + row.param.failure.code;
});

class SyncThatIsNoFailure : public test::TempHome {};

// A sync cut short by a signal is made again; a file system that cannot sync a folder at all
// leaves nothing more to do. Either way the session is saved.
TEST_F(SyncThatIsNoFailure, LeavesTheSessionSaved) {
  struct Case {
    const char* label;
    int error;
    int times;
    bool (*at)(const fs::path&);
  };
  const Case cases[] = {
      {"interrupted, three times", EINTR, 3,
       [](const fs::path& path) { return path.parent_path() == APP_DIR; }},
      {"not offered for the folder", EINVAL, 1,
       [](const fs::path& path) { return path == APP_DIR; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::fail_calls(Call::fsync, c.at, c.error, c.times);
    _save_session("t", "d");
    EXPECT_EQ(test::stop_failing(), c.times);
    EXPECT_EQ(read_file(SESSION_FILE), R"({"token": "t", "device_session": "d"})");
  }
}

}  // namespace
}  // namespace olvaro
