#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "state/app_dir.h"
#include "state/debug_log.h"
#include "state/install_marker.h"
#include "state/resources.h"
#include "state/session.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class StateTest : public test::TempHome {};

TEST_F(StateTest, ConstantsFollowHomeAndServerVariable) {
  EXPECT_EQ(APP_DIR, home / "Library/Application Support/GetOlvaro");
  EXPECT_EQ(SESSION_FILE, APP_DIR / "session.json");
  EXPECT_EQ(INSTALL_DIR, APP_DIR / "olvaro");
  EXPECT_EQ(SEEN_ANNOUNCEMENT_FILE, APP_DIR / "seen_announcement.txt");

  use_server(std::nullopt);
  EXPECT_EQ(SERVER, OLVARO_DEFAULT_SERVER);
  use_server("");
  EXPECT_EQ(SERVER, "");
  use_server("http://127.0.0.1:8080/");
  EXPECT_EQ(SERVER, "http://127.0.0.1:8080/");
}

TEST_F(StateTest, HomeFallsBackToUserDatabase) {
  test::set_env("HOME", std::nullopt);
  init_module_constants();
  EXPECT_FALSE(APP_DIR.string().starts_with("/Library"));
  EXPECT_TRUE(APP_DIR.string().ends_with("/Library/Application Support/GetOlvaro"));
}

TEST_F(StateTest, EmptyHomeStillGivesAnAbsoluteDirectory) {
  test::set_env("HOME", "");
  init_module_constants();
  EXPECT_EQ(APP_DIR, "/Library/Application Support/GetOlvaro");
  EXPECT_EQ(INSTALL_DIR, "/Library/Application Support/GetOlvaro/olvaro");
}

struct RoundTrip {
  std::string token;
  std::string device_session;
  std::string file;
};

TEST_F(StateTest, SessionFileIsOneAsciiLineReadBackExactly) {
  const RoundTrip cases[] = {
      {"abc", "def", R"({"token": "abc", "device_session": "def"})"},
      {"a\"b\\c/d", "x y", R"({"token": "a\"b\\c/d", "device_session": "x y"})"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       "\x7F\t\n\r\b\f\x01",
       R"({"token": "Gr\u00fc\u00dfe \ud83d\ude00", "device_session": "\u007f\t\n\r\b\f\u0001"})"},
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
  EXPECT_THROW(_save_session("t", "d"), fs::filesystem_error);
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

TEST_F(StateTest, ClearSessionDeletesOnlyAFileAndNeverFails) {
  _clear_session();
  _save_session("t", "d");
  _clear_session();
  EXPECT_FALSE(fs::exists(SESSION_FILE));

  fs::create_directories(SESSION_FILE);
  _clear_session();
  EXPECT_TRUE(fs::is_directory(SESSION_FILE));
}

TEST_F(StateTest, DebugLogAppendsLinesAndSwallowsFailures) {
  _debug_log("erste Zeile");
  _debug_log("zwei\nZeilen");
  _debug_log("");
  EXPECT_EQ(read_file(APP_DIR / "launcher_debug.log"), "erste Zeile\nzwei\nZeilen\n\n");

  fs::remove_all(home / "Library");
  write_file(home / "Library" / "Application Support", "a file, not a folder");
  _debug_log("geht verloren");
  EXPECT_TRUE(fs::is_regular_file(home / "Library" / "Application Support"));
}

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
