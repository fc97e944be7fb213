// The session store: session.json written exactly, read tolerantly, cleared, and its failures.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "state/app_dir.h"
#include "state/file_error.h"
#include "state/session.h"
#include "state_fixture.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

struct RoundTrip {
  std::string token;
  std::string device_session;
  std::string file;
};

TEST_F(StateTest, SessionFileIsOneAsciiLineReadBackExactly) {
  const RoundTrip cases[] = {
      {"abc", "def", R"({"token": "abc", "device_session": "def"})"},
      {"a/b", "a\"b\\c/d x y", R"({"token": "a/b", "device_session": "a\"b\\c/d x y"})"},
      {"t",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80\x7F\t\n\r\b\f\x01",
       R"({"token": "t", "device_session": "Gr\u00fc\u00dfe \ud83d\ude00\u007f\t\n\r\b\f\u0001"})"},
  };
  for (const auto& c : cases) {
    _save_session(c.token, c.device_session);
    EXPECT_EQ(read_file(SESSION_FILE), c.file);
    const StoredSession loaded = _load_session();
    EXPECT_EQ(loaded.token, c.token);
    EXPECT_EQ(loaded.device_session, c.device_session);
  }
}

TEST_F(StateTest, SessionFileIsOwnerOnlyAndReplacedWithoutLeftovers) {
  const mode_t old_mask = ::umask(0);
  write_file(SESSION_FILE, "old");
  _save_session("t", "d");
  ::umask(old_mask);

  struct stat info {};
  ASSERT_EQ(::stat(SESSION_FILE.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(SESSION_FILE), R"({"token": "t", "device_session": "d"})");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(APP_DIR)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(StateTest, FailedSaveLeavesNoTemporaryFileAndReports) {
  fs::create_directories(SESSION_FILE / "occupied");
  EXPECT_THROW(_save_session("t", "d"), std::system_error);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(APP_DIR)) ++entries;
  EXPECT_EQ(entries, 1u);

  fs::remove_all(home / "Library");
  write_file(home / "Library" / "Application Support" / "GetOlvaro", "a file, not a folder");
  EXPECT_THROW(_save_session("t", "d"), FileError);
}

struct Reading {
  const char* name;
  std::string file;
  std::optional<std::string> token;
  std::optional<std::string> device_session;
};

TEST_F(StateTest, ReadingIsTolerantAndNeverTouchesTheFile) {
  const Reading cases[] = {
      {"plain", R"({"token": "t", "device_session": "d"})", "t", "d"},
      {"reordered and extra", R"({"x": 1, "device_session": "d", "token": "t", "y": [1]})", "t",
       "d"},
      {"white space around", " \n\t{\"token\":\"t\",\"device_session\":\"d\"}\r\n ", "t", "d"},
      {"member twice", R"({"token": "a", "token": "b", "device_session": "d"})", "b", "d"},
      {"only token", R"({"token": "t"})", "t", std::nullopt},
      {"empty token", R"({"token": "", "device_session": "d"})", std::nullopt, "d"},
      {"null token", R"({"token": null, "device_session": "d"})", std::nullopt, "d"},
      {"empty values", R"({"token": {}, "device_session": []})", std::nullopt, std::nullopt},
      {"zero and false", R"({"token": 0, "device_session": false})", std::nullopt, std::nullopt},
      {"number token", R"({"token": 5, "device_session": "d"})", std::nullopt, "d"},
      {"byte order mark", "\xEF\xBB\xBF{\"token\": \"t\", \"device_session\": \"d\"}", std::nullopt,
       std::nullopt},
      {"array", R"([{"token": "t", "device_session": "d"}])", std::nullopt, std::nullopt},
      {"text", R"("token")", std::nullopt, std::nullopt},
      {"cut off", R"({"token": "t", "device_sess)", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt, std::nullopt},
      {"not UTF-8", "{\"token\": \"\xFF\", \"device_session\": \"d\"}", std::nullopt, std::nullopt},
      {"lone surrogate", R"({"token": "\ud800", "device_session": "d"})", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(SESSION_FILE, c.file);
    const StoredSession loaded = _load_session();
    EXPECT_EQ(loaded.token, c.token);
    EXPECT_EQ(loaded.device_session, c.device_session);
    EXPECT_EQ(loaded.present(), c.token && c.device_session);
    EXPECT_EQ(read_file(SESSION_FILE), c.file);
  }
}

TEST_F(StateTest, MissingOrUnreadableSessionIsNoSession) {
  EXPECT_FALSE(_load_session().present());
  EXPECT_FALSE(fs::exists(APP_DIR)) << "reading must not create the directory";

  fs::create_directories(SESSION_FILE);
  EXPECT_FALSE(_load_session().present());
  EXPECT_TRUE(fs::is_directory(SESSION_FILE));
}

// Lowers one resource limit of this process for the lifetime of the object.
class LimitFor {
 public:
  LimitFor(int resource, rlim_t soft) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(resource_, &lowered);
  }
  ~LimitFor() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

// A save that fails, and whether only root can bring the failure about (by mounting a file
// system).
struct FailedSaveCase {
  const char* name;
  std::function<void()> save;
  bool needs_root = false;
};

void PrintTo(const FailedSaveCase& c, std::ostream* out) {
  *out << c.name;
}

class FailedSave : public StateTest, public testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSave, NamesSessionJsonNotItsTemporaryFile) {
  if (GetParam().needs_root && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can mount the file system this failure needs";
  }
  fs::create_directories(APP_DIR);
  try {
    GetParam().save();
    ADD_FAILURE() << "the session was saved";
  } catch (const std::system_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(SESSION_FILE.string()), std::string::npos) << text;
    EXPECT_EQ(text.find(".session.json."), std::string::npos) << text;
  }
  for (const auto& entry : fs::directory_iterator(APP_DIR)) {
    EXPECT_EQ(entry.path(), SESSION_FILE) << "left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSave,
    testing::Values(FailedSaveCase{"no room for the temporary file",
                                   [] {
                                     // A file system whose one inode its root takes.
                                     if (::mount("tmpfs", APP_DIR.c_str(), "tmpfs", 0,
                                                 "size=1m,nr_inodes=1") != 0) {
                                       throw std::runtime_error("no tmpfs could be mounted");
                                     }
                                     try {
                                       _save_session("t", "d");
                                     } catch (...) {
                                       ::umount2(APP_DIR.c_str(), MNT_DETACH);
                                       throw;
                                     }
                                     ::umount2(APP_DIR.c_str(), MNT_DETACH);
                                   },
                                   true},
                    FailedSaveCase{"writing the temporary file fails",
                                   [] {
                                     const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
                                     const LimitFor one_byte(RLIMIT_FSIZE, 1);
                                     try {
                                       _save_session("t", "d");
                                     } catch (...) {
                                       std::signal(SIGXFSZ, old_handler);
                                       throw;
                                     }
                                     std::signal(SIGXFSZ, old_handler);
                                   }},
                    FailedSaveCase{"renaming onto a folder fails",
                                   [] {
                                     fs::create_directories(SESSION_FILE / "occupied");
                                     _save_session("t", "d");
                                   }}),
    [](const testing::TestParamInfo<FailedSaveCase>& row) {
      std::string name = row.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(StateTest, ClearSessionDeletesOnlyAFileAndNeverFails) {
  _clear_session();
  _save_session("t", "d");
  _clear_session();
  EXPECT_FALSE(fs::exists(SESSION_FILE));

  fs::create_directories(SESSION_FILE);
  _clear_session();
  EXPECT_TRUE(fs::is_directory(SESSION_FILE));
}

}  // namespace
}  // namespace olvaro
