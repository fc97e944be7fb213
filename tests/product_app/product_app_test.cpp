// The product app's executable on Linux: started as LaunchServices would start it, it runs the
// product's shell as the launcher would, through the product start's table; the arguments it takes,
// what it refuses and leaves as it is, how it ends the product when it is asked to end; and the
// start file, which stays for the app unless its opening failed.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process/child_env.h"
#include "process/spawn.h"
#include "product_start/product_start.h"
#include "product_start/shell_start.h"
#include "product_start_table.h"
#include "state/app_dir.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What LaunchServices hands an app it opens: its own environment, the root as working directory,
// the null device on the standard streams (standard error on err when given); descriptors 5 and 7
// stand for anything else open.
pid_t open_like_launch_services(const std::vector<std::string>& arguments,
                                const fs::path& err = "/dev/null",
                                const std::string& app = PRODUCT_APP) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   R"(exec 5</dev/null 7</dev/null; exec "$0" "$@")", app};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent",
                                        "__CFBundleIdentifier=de.getolvaro.launcher.olvaro",
                                        "XPC_SERVICE_NAME=application.de.getolvaro.launcher.olvaro",
                                        "PYTHONIOENCODING=ascii"};
  const Descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  const Descriptor error(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return spawn_process("/bin/sh", argv, env, "/",
                       {null_device.get(), null_device.get(), error.get()}, Leader::process_group);
}

int wait_for(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// Gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
#if defined(__linux__)
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end + 1, 3, " Z ") == 0;
#else
  return false;
#endif
}

// Polls condition until it holds or a generous bound has passed.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    ::usleep(10'000);
  }
  return condition();
}

// What a path is: a link and its target, a folder, or a file with its mode and content.
std::string described(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  const std::string mode = std::to_string(info.st_mode & 07777);
  if (S_ISDIR(info.st_mode)) return "folder " + mode;
  return "file " + mode + " " + read_file(path);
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
    app = hand_to_product_app(start, [](const std::vector<std::string>& arguments) {
      return open_like_launch_services(arguments);
    });
    return wait_for(app);
  }

  // Whether the product's first script ran.
  bool product_ran() { return fs::exists(home / "olvaro_morgen.py"); }

  // Hands program a product that runs until it is ended and first says who it is; the shell, or
  // the product alone, ignore the signals that ask to end. Fills shell and product once it runs.
  void start_running_product(const std::string& program, bool shell_ignores, bool product_ignores) {
    python = test::write_script(home / "running-bin" / "python3",
                                std::string("#!/bin/sh\n") +
                                    (product_ignores ? "trap '' TERM INT HUP\n" : "") +
                                    "echo \"$PPID $$\" > \"$HOME/running.part\"\n"
                                    "mv \"$HOME/running.part\" \"$HOME/running\"\n"
                                    "exec sleep 1000\n")
                 .string();
    ShellStart start = launcher_start({"olvaro_morgen.py", "olvaro_voice.py"});
    if (shell_ignores) start.command = "trap '' TERM INT HUP; " + start.command;
    app = hand_to_product_app(start, [&program](const std::vector<std::string>& arguments) {
      return open_like_launch_services(arguments, "/dev/null", program);
    });
    ASSERT_TRUE(eventually([&] { return fs::exists(home / "running"); }));
    std::istringstream(read_file(home / "running")) >> shell >> product;
    ASSERT_GT(shell, 0);
    ASSERT_GT(product, 0);
  }

  fs::path temp;
  std::string python;
  pid_t app = -1;
  pid_t shell = 0;
  pid_t product = 0;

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

// A signal that asks the running app to end, and whether the product's shell ignores it.
struct EndingCase {
  const char* name;
  int signal;
  bool shell_ignores;
  bool product_ignores = false;  // the product alone
};

void PrintTo(const EndingCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductAppEnding : public ProductApp, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ProductAppEnding, EndsTheProductFirstAndSaysWhy) {
  start_running_product(PRODUCT_APP, GetParam().shell_ignores, GetParam().product_ignores);
  if (HasFatalFailure()) return;

  ASSERT_EQ(::kill(app, GetParam().signal), 0);
  int status = 0;
  EXPECT_TRUE(eventually([&] { return ::waitpid(app, &status, WNOHANG) == app; }));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
  EXPECT_TRUE(eventually([&] { return ended(shell) && ended(product); }))
      << "the product runs on without its app";
  ::kill(-shell, SIGKILL);
}

const EndingCase ENDING_CASES[] = {
    {"Term", SIGTERM, false},
    {"Interrupt", SIGINT, false},
    {"HangUp", SIGHUP, false},
    {"TermThatTheShellIgnores", SIGTERM, true},
    {"TermThatTheProductAloneIgnores", SIGTERM, false, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, ProductAppEnding, ::testing::ValuesIn(ENDING_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The system's quit event, as at logout; who of the product ignores SIGTERM.
struct QuitCase {
  const char* name;
  bool shell_ignores;    // and with it the product, which inherits that
  bool product_ignores;  // the product alone
};

void PrintTo(const QuitCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductAppQuitEvent : public ProductApp, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ProductAppQuitEvent, EndsTheProductsGroupThenLetsTheQuitGoOn) {
  start_running_product(PRODUCT_APP_QUIT_EVENT, GetParam().shell_ignores,
                        GetParam().product_ignores);
  if (HasFatalFailure()) return;

  ASSERT_EQ(::kill(app, SIGUSR1), 0);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(app, &status, WNOHANG) == app; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The quit went on only once the product's whole group had ended.
  EXPECT_TRUE(ended(shell)) << "the shell outlived the quit";
  EXPECT_TRUE(ended(product)) << "the product outlived the quit";
  ::kill(-shell, SIGKILL);
}

const QuitCase QUIT_CASES[] = {
    {"EveryoneEndsOnTerm", false, false},
    {"TheShellIgnoresTerm", true, false},
    {"TheProductAloneIgnoresTerm", false, true},
};

INSTANTIATE_TEST_SUITE_P(Shells, ProductAppQuitEvent, ::testing::ValuesIn(QUIT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProductApp, ShellLeadsASessionOfItsOwn) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the shell's session from /proc, which only Linux has";
#endif
  hand_over_and_wait(launcher_start({"olvaro_morgen.py", "olvaro_voice.py"}));
  EXPECT_NE(test::expect_own_session(home), app);
}

// The app's arguments as LaunchServices passes them; "FILE" stands for the start file's path.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool starts;
};

void PrintTo(const ArgumentsCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductAppArguments : public ProductApp,
                            public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(ProductAppArguments, StartsWithOneStartFileBesideTheSerialNumber) {
  const ShellStart start = launcher_start({"olvaro_morgen.py", "olvaro_voice.py"});
  const fs::path file = write_start_file(start);
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    if (argument == "FILE") argument = file.string();
  }
  const int status = wait_for(open_like_launch_services(arguments));
  if (GetParam().starts) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;  // the last script's
    test::expect_shell_got(home, test::product_start_cases().at(0), start.env);
    EXPECT_FALSE(fs::exists(file));
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_FALSE(product_ran());
    EXPECT_TRUE(fs::exists(file));
  }
}

const ArgumentsCase ARGUMENTS_CASES[] = {
    {"StartFile", {"FILE"}, true},
    {"SerialNumberBefore", {"-psn_0_1", "FILE"}, true},
    {"SerialNumberAfter", {"FILE", "-psn_0_1"}, true},
    {"None", {}, false},
    {"Two", {"FILE", "FILE"}, false},
    {"SerialNumberAlone", {"-psn_0_1"}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProductAppArguments, ::testing::ValuesIn(ARGUMENTS_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A path handed to the app that is not a start file the launcher wrote: made from one that is.
struct RefusedCase {
  const char* name;
  std::function<fs::path(const fs::path& temp, const fs::path& start_file)> make;
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductAppRefuses : public ProductApp, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ProductAppRefuses, LeavesAnythingButAStartFileUntouched) {
  const fs::path start_file = write_start_file(launcher_start({"olvaro_morgen.py"}));
  const fs::path given = GetParam().make(temp, start_file);
  const std::string before[] = {described(given), described(start_file)};
  const fs::path err = home / "stderr";

  const int status = wait_for(open_like_launch_services({given.string()}, err));

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(described(given), before[0]);
  EXPECT_EQ(described(start_file), before[1]);
  EXPECT_FALSE(product_ran());
  const std::string line = read_file(err);
  EXPECT_TRUE(line.starts_with("Olvaro: ") && line.ends_with("\n") &&
              line.find(given.string()) != std::string::npos && line.find('\n') == line.size() - 1)
      << line;
}

const RefusedCase REFUSED_CASES[] = {
    {"AFileOfTheUsersWithAStartInIt",
     [](const fs::path&, const fs::path& start_file) {
       const fs::path letter = start_file.parent_path().parent_path() / "Brief.txt";
       fs::copy_file(start_file, letter);
       fs::permissions(letter, fs::perms::owner_read | fs::perms::owner_write);
       return letter;
     }},
    {"AnEmptyFolder",
     [](const fs::path& temp, const fs::path&) {
       fs::create_directory(temp / "olvaro-start.Ordner");
       return temp / "olvaro-start.Ordner";
     }},
    {"ALinkToAStartFile",
     [](const fs::path& temp, const fs::path& start_file) {
       fs::create_symlink(start_file, temp / "olvaro-start.Link00");
       return temp / "olvaro-start.Link00";
     }},
    {"AStartFileOthersCanRead",
     [](const fs::path&, const fs::path& start_file) {
       fs::permissions(start_file, fs::perms::group_read | fs::perms::others_read,
                       fs::perm_options::add);
       return start_file;
     }},
    {"AStartFileCutShort",
     [](const fs::path&, const fs::path& start_file) {
       fs::resize_file(start_file, fs::file_size(start_file) - 1);  // the last field's NUL
       return start_file;
     }},
    {"Nothing", [](const fs::path& temp, const fs::path&) { return temp / "olvaro-start.Fehlt0"; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProductAppRefuses, ::testing::ValuesIn(REFUSED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// What the opener reports, and what becomes of the start file.
TEST_F(ProductApp, TheStartFileStaysForTheAppUnlessTheOpeningFailed) {
  enum class Report { pid, failure, late };
  const struct {
    Report report;
    bool file_stays;
  } cases[] = {{Report::pid, true}, {Report::failure, false}, {Report::late, true}};
  const ShellStart start = launcher_start({"olvaro_voice.py"});
  for (const auto& row : cases) {
    const Report report = row.report;
    const bool file_stays = row.file_stays;
    SCOPED_TRACE(static_cast<int>(report));
    fs::path handed;
    const AppOpener opener = [&](const std::vector<std::string>& arguments) -> pid_t {
      EXPECT_EQ(arguments.size(), 1u);
      handed = arguments.at(0);
      EXPECT_EQ(fs::status(handed).permissions(), fs::perms::owner_read | fs::perms::owner_write)
          << "the start file holds the environment";
      if (report == Report::failure) throw ProcessError("Olvaro.app konnte nicht gestartet werden");
      if (report == Report::late)
        throw LaunchNotReported("Olvaro.app hat seinen Start nicht gemeldet");
      return 4242;
    };
    if (report == Report::pid) {
      EXPECT_EQ(hand_to_product_app(start, opener), 4242);
    } else {
      // start_olvaro writes its "Popen EXCEPTION ProcessError" line for what passes on.
      EXPECT_THROW(hand_to_product_app(start, opener), ProcessError);
    }
    EXPECT_TRUE(handed.parent_path() == temp) << handed;
    EXPECT_EQ(fs::exists(handed), file_stays);
    fs::remove(handed);
  }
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
