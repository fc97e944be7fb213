#include "install/setup_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "install/setup_script.h"
#include "install/unzip.h"
#include "process/spawn.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "temp_home.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::make_zip;
using test::read_file;
using test::write_file;
using test::texts::INSTALLING_PACKAGES;
using test::texts::UNPACKING;

class SetupInstall : public test::TempHome {
 protected:
  void install(const std::string& package, std::chrono::milliseconds limit = 60s) {
    install_setup_package(
        package, [this](const std::string& text) { stages.push_back(text); }, limit);
  }

  // The LauncherError text of an installation that must fail.
  std::string failure_of(const std::string& package, std::chrono::milliseconds limit = 60s) {
    try {
      install(package, limit);
    } catch (const LauncherError& error) {
      return error.what();
    }
    ADD_FAILURE() << "no LauncherError";
    return {};
  }

  fs::path archive_file() const { return APP_DIR / "olvaro_setup.zip"; }

  std::vector<std::string> stages;
};

std::string package_with_script(const std::string& script) {
  return make_zip({{"setup.sh", script}, {"olvaro_voice.py", "print('hallo')\n"}});
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

pid_t pid_from(const fs::path& file) {
  return static_cast<pid_t>(std::stol(read_file(file)));
}

TEST_F(SetupInstall, ReportsStagesRunsScriptAndWritesMarkerLast) {
  const std::string package =
      package_with_script("[ -e .setup_complete ] && exit 9\necho gelaufen > ran.txt\n");
  install(package);

  EXPECT_EQ(stages, (std::vector<std::string>{UNPACKING, INSTALLING_PACKAGES}));
  EXPECT_EQ(read_file(INSTALL_DIR / "ran.txt"), "gelaufen\n");
  EXPECT_EQ(read_file(INSTALL_DIR / "olvaro_voice.py"), "print('hallo')\n");
  EXPECT_EQ(read_file(archive_file()), package);
  const std::string marker = read_file(install_marker_path());
  EXPECT_TRUE(std::regex_match(marker, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")))
      << marker;
  EXPECT_FALSE(marker.ends_with(".000000"));
}

TEST_F(SetupInstall, WithoutScriptOnlyUnpacksAndMarks) {
  install(make_zip({{"olvaro_morgen.py", "pass\n"}}));

  EXPECT_EQ(stages, std::vector<std::string>{UNPACKING});
  EXPECT_TRUE(is_already_installed());
}

TEST_F(SetupInstall, RunsScriptLeftByEarlierInstallation) {
  write_file(INSTALL_DIR / "setup.sh", "echo alt > ran.txt\n");
  install(make_zip({{"olvaro_morgen.py", "pass\n"}}));

  EXPECT_EQ(stages, (std::vector<std::string>{UNPACKING, INSTALLING_PACKAGES}));
  EXPECT_EQ(read_file(INSTALL_DIR / "ran.txt"), "alt\n");
}

TEST_F(SetupInstall, DanglingLinkNamedSetupShIsNoScript) {
  fs::create_directories(INSTALL_DIR);
  fs::create_symlink(INSTALL_DIR / "gone.sh", INSTALL_DIR / "setup.sh");
  install(make_zip({{"olvaro_morgen.py", "pass\n"}}));

  EXPECT_EQ(stages, std::vector<std::string>{UNPACKING});
  EXPECT_TRUE(is_already_installed());
}

TEST_F(SetupInstall, NothingIsWrittenOutsideTheInstallDirectory) {
  const std::string probe = "olvaro-probe-" + std::to_string(::getpid());
  install(make_zip({{"../x", "x"},
                    {"/tmp/" + probe + "/y", "y"},
                    {"a/./b", "b"},
                    {"a//c", "c"},
                    {"../../../../../../../../tmp/" + probe + "-z", "z"},
                    {"deep/er/", "", test::ZipEntry::Kind::directory}}));

  EXPECT_EQ(read_file(INSTALL_DIR / "x"), "x");
  EXPECT_EQ(read_file(INSTALL_DIR / "tmp" / probe / "y"), "y");
  EXPECT_EQ(read_file(INSTALL_DIR / "a/b"), "b");
  EXPECT_EQ(read_file(INSTALL_DIR / "a/c"), "c");
  EXPECT_EQ(read_file(INSTALL_DIR / "tmp" / (probe + "-z")), "z");
  EXPECT_TRUE(fs::is_directory(INSTALL_DIR / "deep/er"));
  EXPECT_FALSE(fs::exists("/tmp/" + probe));
  EXPECT_FALSE(fs::exists("/tmp/" + probe + "-z"));
  for (const auto& item : fs::recursive_directory_iterator(home)) {
    if (item.is_directory()) continue;
    const bool inside = *item.path().lexically_relative(INSTALL_DIR).begin() != "..";
    EXPECT_TRUE(inside || item.path() == archive_file()) << item.path();
  }
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(SetupInstall, TheFoldersAreTheUsersAloneAndTheUsersOwnLinkIsFollowed) {
  install(make_zip({{"olvaro_morgen.py", "pass\n"}}));
  EXPECT_EQ(mode_of(APP_DIR), 0700u);
  EXPECT_EQ(mode_of(INSTALL_DIR), 0700u);

  ASSERT_EQ(::chmod(INSTALL_DIR.c_str(), 0777), 0);
  install(make_zip({{"olvaro_morgen.py", "pass\n"}}));
  EXPECT_EQ(mode_of(INSTALL_DIR), 0700u);

  // The install directory moved to another disk of the user's, and linked back.
  const fs::path moved = home / "Volumes" / "olvaro";
  fs::create_directories(moved.parent_path());
  fs::rename(INSTALL_DIR, moved);
  fs::create_directory_symlink(moved, INSTALL_DIR);
  install(make_zip({{"olvaro_voice.py", "neu\n"}}));
  EXPECT_TRUE(fs::is_symlink(INSTALL_DIR));
  EXPECT_EQ(read_file(moved / "olvaro_voice.py"), "neu\n");
  EXPECT_TRUE(fs::exists(moved / ".setup_complete"));
}

TEST_F(SetupInstall, AnInstallDirectoryOfAnotherAccountIsRefusedWithItsName) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another account needs root";
  fs::create_directories(INSTALL_DIR);
  ASSERT_EQ(::chown(INSTALL_DIR.c_str(), 4242, 4242), 0);
  EXPECT_EQ(failure_of(make_zip({{"olvaro_morgen.py", "pass\n"}})),
            test::texts::foreign_folder(INSTALL_DIR.string()));
  EXPECT_TRUE(fs::is_empty(INSTALL_DIR));
}

TEST_F(SetupInstall, ScriptSeesItsContract) {
  const fs::path bin = home / "bin";
  test::write_script(bin / "bash", R"sh(#!/bin/sh
{
  echo "args=$#"
  echo "script=$1"
  echo "cwd=$(pwd -P)"
  echo "noninteractive=$OLVARO_NONINTERACTIVE"
  echo "encoding=$PYTHONIOENCODING"
  if [ /dev/stdin -ef /dev/null ]; then echo "stdin=null"; else echo "stdin=other"; fi
  echo "read=$(cat)"
} > "$HOME/seen"
)sh");
  test::set_env("PATH", bin.string() + ":/usr/bin:/bin");
  test::set_env("PYTHONIOENCODING", "latin-1");
  install(package_with_script("exit 0\n"), 10s);

  EXPECT_EQ(read_file(home / "seen"),
            "args=1\nscript=" + (INSTALL_DIR / "setup.sh").string() +
                "\ncwd=" + fs::canonical(INSTALL_DIR).string() +
                "\nnoninteractive=1\nencoding=utf-8\nstdin=null\nread=\n");
  test::set_env("PYTHONIOENCODING", std::nullopt);
}

TEST_F(SetupInstall, MissingBashIsAProcessError) {
  for (const char* homebrew : {"/usr/local/bin/bash", "/opt/homebrew/bin/bash"}) {
    if (fs::exists(homebrew)) GTEST_SKIP() << homebrew << " would be found";
  }
  fs::create_directories(home / "empty");
  test::set_env("PATH", (home / "empty").string());
  EXPECT_THROW(install(package_with_script("exit 0\n")), ProcessError);
  EXPECT_FALSE(is_already_installed());
}

TEST_F(SetupInstall, TimeLimitKillsBashButNotWhatItStarted) {
  const std::string package =
      package_with_script("echo $$ > bash.pid\nsleep 30 &\necho $! > child.pid\nwait\n");
  EXPECT_EQ(failure_of(package, 500ms), test::texts::SETUP_TOO_LONG);

  const pid_t child = pid_from(INSTALL_DIR / "child.pid");
  EXPECT_FALSE(process_exists(pid_from(INSTALL_DIR / "bash.pid")));
  EXPECT_TRUE(process_exists(child));
  ::kill(child, SIGKILL);
  EXPECT_FALSE(is_already_installed());
}

TEST_F(SetupInstall, ProcessLeftRunningDoesNotHoldUpSuccess) {
  install(package_with_script("sleep 30 &\necho $! > child.pid\necho fertig\n"), 20s);
  ::kill(pid_from(INSTALL_DIR / "child.pid"), SIGKILL);
  EXPECT_TRUE(is_already_installed());
}

struct ScriptCase {
  const char* label;
  std::string script;
  std::optional<std::string> failure;  // nothing: the script succeeds
  std::chrono::milliseconds limit = 60s;
};

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

const std::string FAILED = test::texts::SETUP_FAILED;

const ScriptCase SCRIPT_CASES[] = {
    {"silent_exit_1", "exit 1\n", FAILED + "\n"},
    {"one_letter_on_stdout", "printf x\nexit 1\n", FAILED + "x\n"},
    {"long_stderr_pushes_stdout_out",
     "printf weg\nhead -c 2000 /dev/zero | tr '\\0' e >&2\nexit 1\n",
     FAILED + std::string(1500, 'e')},
    {"multi_byte_characters_at_the_cut",
     "printf 'ab\xF0\x9F\x98\x80'\nfor i in $(seq 1498); do printf '\xC3\xBC'; done\nexit 1\n",
     FAILED + "\xF0\x9F\x98\x80" + repeated("\xC3\xBC", 1498) + "\n"},
    {"line_ends_and_undecodable_bytes", "printf 'a\\r\\nb\\rc\\377'\nprintf 'e\\r' >&2\nexit 2\n",
     FAILED + "a\nb\nc\xEF\xBF\xBD\ne\n"},
    {"killed_by_a_signal", "printf vor\nkill -KILL $$\n", FAILED + "vor\n"},
    {"past_the_limit", "echo begonnen\nsleep 5\n", test::texts::SETUP_TOO_LONG, 300ms},
    {"success_with_stderr", "echo warnung >&2\necho fertig\n", std::nullopt},
};

class SetupScriptEnd : public SetupInstall, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SetupScriptEnd, GivesItsText) {
  const ScriptCase& c = GetParam();
  const std::string package = package_with_script(c.script);
  if (c.failure) {
    EXPECT_EQ(failure_of(package, c.limit), *c.failure);
  } else {
    EXPECT_NO_THROW(install(package, c.limit));
  }
  EXPECT_EQ(is_already_installed(), !c.failure);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupScriptEnd, ::testing::ValuesIn(SCRIPT_CASES),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

void PrintTo(const ScriptCase& c, std::ostream* out) {
  *out << c.label;
}

struct FailedRun {
  const char* label;
  std::string body;    // the package as downloaded, unless script is given
  const char* script;  // when given: a valid package whose setup.sh is this
  bool earlier_marker;
  const char* marker_entry = nullptr;  // when given: the package also holds an entry of this name
};

void PrintTo(const FailedRun& run, std::ostream* out) {
  *out << run.label;
}

const FailedRun FAILED_RUNS[] = {
    {"damaged_first_install", "PK\x03\x04 kaputt", nullptr, false},
    {"empty_first_install", "", nullptr, false},
    {"damaged_update", "<html>502</html>", nullptr, true},
    {"failing_script_update", "", "exit 3\n", true},
    {"marker_in_archive_first_install", "", "exit 3\n", false, ".setup_complete"},
    {"marker_in_archive_update", "", "exit 3\n", true, ".setup_complete"},
    {"marker_behind_dot_first_install", "", "exit 3\n", false, "./.setup_complete"},
    {"marker_behind_slash_first_install", "", "exit 3\n", false, "/.setup_complete"},
    {"marker_in_other_case_first_install", "", "exit 3\n", false, ".Setup_Complete"},
    {"marker_as_folder_first_install", "", "exit 3\n", false, ".setup_complete/inhalt"},
};

class SetupFailedRun : public SetupInstall, public ::testing::WithParamInterface<FailedRun> {};

TEST_P(SetupFailedRun, KeepsArchiveAndMarkerState) {
  const FailedRun& run = GetParam();
  const std::string earlier = "2026-01-02T03:04:05.000006";
  if (run.earlier_marker) write_file(install_marker_path(), earlier);

  std::string package = run.body;
  if (run.marker_entry) {
    package = make_zip({{run.marker_entry, "2020-02-02T02:02:02"}, {"setup.sh", run.script}});
  } else if (run.script) {
    package = package_with_script(run.script);
  }
  if (run.script) {
    EXPECT_THROW(install(package), LauncherError);
  } else {
    EXPECT_THROW(install(package), ZipError);
  }
  EXPECT_EQ(read_file(archive_file()), package);
  EXPECT_EQ(fs::exists(install_marker_path()), run.earlier_marker);
  if (run.earlier_marker) {
    EXPECT_EQ(read_file(install_marker_path()), earlier);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SetupFailedRun, ::testing::ValuesIn(FAILED_RUNS),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

TEST(LocalTimestamp, LeavesOutZeroFraction) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 8;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 7;
  EXPECT_EQ(format_local_timestamp(local, 123456), "2026-09-05T14:03:07.123456");
  EXPECT_EQ(format_local_timestamp(local, 5), "2026-09-05T14:03:07.000005");
  EXPECT_EQ(format_local_timestamp(local, 0), "2026-09-05T14:03:07");
}

}  // namespace
}  // namespace olvaro
