#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "install/child_env.h"
#include "install/product_start.h"
#include "install/shell_start.h"
#include "install/spawn.h"
#include "state/app_dir.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_script;

// Records how it was started, prints to both streams, and fails, so the chain must go on.
constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
echo "out $(basename "$1")"
echo "err $(basename "$1")" >&2
record="$HOME/$(basename "$1")"
{
  echo "args $# $1"
  echo "cwd $(pwd)"
  if [ /dev/stdin -ef /dev/null ]; then echo "stdin /dev/null"; else echo "stdin other"; fi
  fds=""
  for fd in 0 1 2 3 4 5 6 7 8 9; do true 2>/dev/null >&"$fd" && fds="$fds $fd"; done
  echo "fds$fds"
  [ ! -r /proc/$$/stat ] || echo "ids $$ $(cut -d' ' -f4,6 /proc/$$/stat)"
} > "$record"
env > "$record.env"
echo "late $(basename "$1")"
exit 1
)SH";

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

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The lines of env's output, without PWD, which every shell sets for itself; sorted.
std::vector<std::string> env_lines(const std::string& printed) {
  std::vector<std::string> env = split(printed, '\n');
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("PWD="); });
  std::sort(env.begin(), env.end());
  return env;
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
    python = write_script(home / "bin" / "python3", FAKE_PYTHON).string();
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

TEST_F(ProductApp, RunsTheShellAsTheLauncherWould) {
  test::set_env("PYTHONIOENCODING", "latin-1");
  test::set_env("OLVARO_LAUNCHER_ONLY", "a value with blanks, = and \xC3\xBC");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"olvaro_morgen.py", "olvaro_voice.py"},
       "out olvaro_morgen.py\nerr olvaro_morgen.py\nlate olvaro_morgen.py\n"
       "out olvaro_voice.py\nerr olvaro_voice.py\nlate olvaro_voice.py\n"},
      {{"olvaro_voice.py"}, "out olvaro_voice.py\nerr olvaro_voice.py\nlate olvaro_voice.py\n"},
  };
  for (const auto& [scripts, output] : cases) {
    SCOPED_TRACE(scripts.size());
    write_file(APP_DIR / "olvaro_stderr.log", "output of the previous start\n");
    const ShellStart start = launcher_start(scripts);
    const int status = hand_over_and_wait(start);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    EXPECT_EQ(read_file(APP_DIR / "olvaro_stderr.log"), output);
    for (const std::string& script : scripts) {
      const auto record = split(read_file(home / script), '\n');
      ASSERT_GE(record.size(), 4u) << script;
      EXPECT_EQ(record[0], "args 1 " + (INSTALL_DIR / script).string());
      EXPECT_EQ(record[1], "cwd " + INSTALL_DIR.string());
      EXPECT_EQ(record[2], "stdin /dev/null");
      // The shell running the script keeps the script itself open on a descriptor of 10 or more.
      std::istringstream fds(record[3].substr(4));
      for (int fd; fds >> fd;) EXPECT_TRUE(fd <= 2 || fd >= 10) << record[3];
      std::string expected;
      for (const std::string& entry : start.env) expected += entry + "\n";
      EXPECT_EQ(env_lines(read_file(home / (script + ".env"))), env_lines(expected));
    }
    EXPECT_TRUE(fs::is_empty(temp)) << "the start file is left behind";
  }
  const auto env = split(read_file(home / "olvaro_voice.py.env"), '\n');
  EXPECT_NE(std::find(env.begin(), env.end(), "PYTHONIOENCODING=utf-8"), env.end());
}

TEST_F(ProductApp, ShellLeadsASessionOfItsOwn) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the shell's session from /proc, which only Linux has";
#endif
  hand_over_and_wait(launcher_start({"olvaro_morgen.py", "olvaro_voice.py"}));
  // The first script runs in a child of the shell, whose parent leads the session; the second one
  // may be the shell itself.
  pid_t ids[2][3] = {};
  for (int i = 0; i < 2; ++i) {
    std::istringstream line(
        split(read_file(home / (i == 0 ? "olvaro_morgen.py" : "olvaro_voice.py")), '\n').at(4));
    std::string word;
    line >> word >> ids[i][0] >> ids[i][1] >> ids[i][2];
    ASSERT_EQ(word, "ids");
  }
  const pid_t session = ids[0][2];
  EXPECT_EQ(session, ids[0][1]);
  EXPECT_EQ(ids[1][2], session);
  EXPECT_NE(session, app);
  EXPECT_NE(session, ::getsid(0));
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
