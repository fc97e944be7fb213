// The product app's executable on Linux: started as LaunchServices would start it, it runs the
// product's shell as the launcher would, through the product start's table; and its start file.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "install/child_env.h"
#include "install/product_start.h"
#include "install/shell_start.h"
#include "install/spawn.h"
#include "product_start_table.h"
#include "state/app_dir.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What LaunchServices hands an app it opens: its own environment, the root as working directory,
// the null device on the standard streams; descriptors 5 and 7 stand for anything else open.
pid_t open_like_launch_services(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   R"(exec 5</dev/null 7</dev/null; exec "$0" "$@")", PRODUCT_APP};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent",
                                        "__CFBundleIdentifier=de.getolvaro.launcher.olvaro",
                                        "XPC_SERVICE_NAME=application.de.getolvaro.launcher.olvaro",
                                        "PYTHONIOENCODING=ascii"};
  const Descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  return spawn_process("/bin/sh", argv, env, "/",
                       {null_device.get(), null_device.get(), null_device.get()},
                       Leader::process_group);
}

class ProductApp : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    saved_tmpdir_ =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    temp = home / "tmp";
    fs::create_directories(temp);
    test::set_env("TMPDIR", temp.string());
    python = test::write_fake_python(home / "bin");
    fs::create_directories(INSTALL_DIR);
  }
  void TearDown() override {
    test::set_env("TMPDIR", saved_tmpdir_);
    TempHome::TearDown();
  }

  // The start as the launcher makes it: the command of the scripts given, the install directory,
  // the product output log emptied, and the child environment.
  ShellStart launcher_start(const std::vector<std::string>& scripts) {
    std::string command;
    for (const std::string& script : scripts) {
      write_file(INSTALL_DIR / script, "");
      if (!command.empty()) command += " ; ";
      command += shell_quote(python) + " " + shell_quote((INSTALL_DIR / script).string());
    }
    const fs::path log = APP_DIR / "olvaro_stderr.log";
    open_product_log(log);
    return {command, INSTALL_DIR, log, environment_entries(_child_env())};
  }

  // Hands the start over and waits for the product app, which ends with its shell.
  int hand_over_and_wait(const ShellStart& start) {
    app = hand_to_product_app(start, open_like_launch_services);
    int status = 0;
    EXPECT_EQ(::waitpid(app, &status, 0), app);
    return status;
  }

  fs::path temp;
  std::string python;
  pid_t app = -1;

 private:
  std::optional<std::string> saved_tmpdir_;
};

class ProductAppRun : public ProductApp,
                      public ::testing::WithParamInterface<test::ProductStartCase> {};

TEST_P(ProductAppRun, RunsTheShellAsTheLauncherWould) {
  test::set_env("PYTHONIOENCODING", "latin-1");
  test::set_env("OLVARO_LAUNCHER_ONLY", "a value with blanks, = and \xC3\xBC");
  write_file(APP_DIR / "olvaro_stderr.log", "output of the previous start\n");
  const ShellStart start = launcher_start(GetParam().scripts);
  const int status = hand_over_and_wait(start);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  test::expect_shell_got(home, GetParam(), start.env);
  EXPECT_TRUE(fs::is_empty(temp)) << "the start file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProductAppRun, ::testing::ValuesIn(test::product_start_cases()),
                         [](const auto& row) { return row.param.name; });

TEST_F(ProductApp, ShellLeadsASessionOfItsOwn) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the shell's session from /proc, which only Linux has";
#endif
  hand_over_and_wait(launcher_start({"olvaro_morgen.py", "olvaro_voice.py"}));
  EXPECT_NE(test::expect_own_session(home), app);
}

TEST_F(ProductApp, StartsNothingWithoutAStartFile) {
  const fs::path garbled = temp / "olvaro-start.garbled";
  write_file(garbled, std::string("/\0/log\0", 7));
  write_file(APP_DIR / "olvaro_stderr.log", "kept");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {(temp / "missing").string()},
                                                    {garbled.string()},
                                                    {garbled.string(), "more"}}) {
    const pid_t pid = open_like_launch_services(arguments);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << arguments.size();
  }
  EXPECT_EQ(read_file(APP_DIR / "olvaro_stderr.log"), "kept");
  EXPECT_FALSE(fs::exists(garbled));
}

TEST_F(ProductApp, AFailedOpeningLeavesNoStartFile) {
  const ShellStart start = launcher_start({"olvaro_voice.py"});
  std::string handed;
  const AppOpener failing = [&](const std::vector<std::string>& arguments) -> pid_t {
    handed = arguments.at(0);
    struct stat info {};
    EXPECT_EQ(::stat(handed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the start file holds the environment";
    throw ProcessError("Olvaro.app konnte nicht gestartet werden");
  };
  EXPECT_THROW(hand_to_product_app(start, failing), ProcessError);
  EXPECT_TRUE(handed.starts_with(temp.string())) << handed;
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ProductApp, StartFileKeepsEveryField) {
  const ShellStart starts[] = {
      {"", "/", "/log", {}},
      {"a 'b' \"c\" ; $d\n\te",
       "/Users/demo/Library/Application Support/GetOlvaro/olvaro",
       "/Users/d\xC3\xA9mo/olvaro_stderr.log",
       {"A=", "B==b", "C=line\nline", "=odd", "\xC3\xA4=1"}},
  };
  for (const ShellStart& start : starts) {
    const ShellStart taken = take_start_file(write_start_file(start));
    EXPECT_EQ(taken.command, start.command);
    EXPECT_EQ(taken.working_dir, start.working_dir);
    EXPECT_EQ(taken.log, start.log);
    EXPECT_EQ(taken.env, start.env);
  }
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace olvaro
