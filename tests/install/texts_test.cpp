// What the installation and the product start give the user at their limits: the kill at the
// setup script's time limit, and the interpreter search that looks on the launcher's own PATH only.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "install/child_env.h"
#include "install/product_start.h"
#include "install/setup_install.h"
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
using test::read_file;

class SetupLimit : public test::TempHome {};

// The kill at the limit must be one that no script can catch: a script that traps every polite
// request to end would otherwise note it and leave on its own terms.
TEST_F(SetupLimit, BashIsKilledInAWayNoTrapCanCatch) {
  const std::string script =
      "trap 'echo gefangen > trapped; exit 0' TERM INT HUP QUIT\n"
      "echo $$ > bash.pid\n"
      "while :; do sleep 0.02; done\n";
  std::string failure;
  try {
    install_setup_package(
        test::make_zip({{"setup.sh", script}}), [](const std::string&) {}, 400ms);
  } catch (const LauncherError& error) {
    failure = error.what();
  }
  EXPECT_EQ(failure, test::texts::SETUP_TOO_LONG);
  EXPECT_FALSE(fs::exists(INSTALL_DIR / "trapped")) << "the script saw the signal";
  const pid_t bash = static_cast<pid_t>(std::stol(read_file(INSTALL_DIR / "bash.pid")));
  EXPECT_TRUE(::kill(bash, 0) != 0 && errno == ESRCH) << "bash still runs";
  EXPECT_FALSE(is_already_installed());
}

#ifdef __linux__
// Child side of the test below; its exit status says what went wrong.
int start_with_python_only_in_homebrew_directories(const fs::path& home) {
  // A private view of the file system in which both Homebrew directories exist and hold a python3.
  if (::unshare(CLONE_NEWNS) != 0) return 77;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  for (const char* dir : {"/opt", "/usr/local/bin"}) {
    if (!fs::is_directory(dir) || ::mount("tmpfs", dir, "tmpfs", 0, nullptr) != 0) return 77;
  }
  const fs::path marker = home / "python_ran";
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    test::write_script(fs::path(dir) / "python3",
                       "#!/bin/sh\necho \"$0\" >> '" + marker.string() + "'\n");
  }
  const fs::path own = home / "own-bin";
  fs::create_directories(own);
  test::set_env("PATH", own.string());

  const std::string child_path = _child_env().at("PATH");
  if (child_path != "/usr/local/bin:/opt/homebrew/bin:" + own.string()) return 10;
  test::write_file(INSTALL_DIR / "olvaro_morgen.py", "");
  test::write_file(INSTALL_DIR / "olvaro_voice.py", "");
  std::vector<std::string> dialogs;
  start_olvaro([&](const std::string& title, const std::string& text) {
    dialogs.push_back(title + "|" + text);
  });
  if (dialogs != std::vector<std::string>{std::string(test::texts::MISSING_PYTHON_TITLE) + "|" +
                                          test::texts::missing_python(OLVARO_SUPPORT_EMAIL)}) {
    return 11;
  }
  ::usleep(200'000);  // a product started in spite of that would have run by now
  if (fs::exists(marker) || fs::exists(APP_DIR / "olvaro_stderr.log")) return 12;
  return 0;
}

class InterpreterSearch : public test::TempHome {};

TEST_F(InterpreterSearch, APython3OnlyInTheHomebrewDirectoriesIsNotUsed) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(start_with_python_only_in_homebrew_directories(home));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to make a private mount namespace";
  EXPECT_NE(WEXITSTATUS(status), 10) << "the child environment does not add both directories";
  EXPECT_NE(WEXITSTATUS(status), 11) << "no missing-interpreter dialog";
  EXPECT_NE(WEXITSTATUS(status), 12) << "the product was started with a Homebrew python3";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace olvaro
