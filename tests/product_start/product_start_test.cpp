// The product start: the interpreter search, the shell that runs both scripts through the product
// start's table, its log lines and the missing-interpreter dialog.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process/child_env.h"
#include "process/spawn.h"
#include "product_start/product_start.h"
#include "product_start_table.h"
#include "state/app_dir.h"
#include "state/build_settings.h"
#include "system_python_stand_in.h"
#include "temp_home.h"
#include "texts.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>

#include "small_volume.h"
#endif

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_script;

class ProductStart : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    bin = home / "bin";
    python = test::write_fake_python(bin);
    test::set_env("PATH", bin.string() + ":/usr/bin:/bin");
    fs::create_directories(INSTALL_DIR);
  }

  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(APP_DIR / "launcher_debug.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Starts the product and waits for the shell the launcher itself never waits for; the start's
  // last line ends in suffix.
  void start_and_wait(const std::string& suffix = ", Ausgabe -> olvaro_stderr.log") {
    start_olvaro(dialog);
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    const std::string prefix = "start_olvaro: Popen OK (shell chain), pid=";
    const std::string& line = lines.back();
    ASSERT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
    const std::string digits =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    shell = std::stoi(digits);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  }

  fs::path bin;
  std::string python;
  pid_t shell = -1;
  std::vector<std::string> dialogs;
  ErrorDialog dialog = [this](const std::string& title, const std::string& text) {
    dialogs.push_back(title + "|" + text);
  };
};

TEST(ShellQuote, OneWordForTheShell) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"/usr/bin/python3", "/usr/bin/python3"},
      {"azAZ09_@%+=:,./-", "azAZ09_@%+=:,./-"},
      {"/Users/demo/Library/Application Support/x.py",
       "'/Users/demo/Library/Application Support/x.py'"},
      {"it's", "'it'\"'\"'s'"},
      {"\xC3\xA4", "'\xC3\xA4'"},
      {"a$b`c\"d", "'a$b`c\"d'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(shell_quote(word), quoted) << word;
}

class ProductStartRun : public ProductStart,
                        public ::testing::WithParamInterface<test::ProductStartCase> {};

TEST_P(ProductStartRun, RunsTheScriptsInOneShellWithOneLogForBothStreams) {
  const test::ProductStartCase& start = GetParam();
  for (const std::string& script : start.scripts) write_file(INSTALL_DIR / script, "");
  write_file(APP_DIR / "olvaro_stderr.log", "output of the previous start\n");
  const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec on purpose
  ASSERT_GE(leaked, 3);

  start_and_wait();
  ::close(leaked);

  const auto exists = [&](const std::string& script) {
    const auto& given = start.scripts;
    const bool found = std::find(given.begin(), given.end(), script) != given.end();
    return (INSTALL_DIR / script).string() + (found ? " exists=True" : " exists=False");
  };
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "_resolve_install_python: exe=" + python);
  EXPECT_EQ(lines[1], "start_olvaro: python_exe=" + python + " morgen=" +
                          exists("olvaro_morgen.py") + " voice=" + exists("olvaro_voice.py"));
  test::expect_shell_got(home, start, environment_entries(_child_env()));
  EXPECT_TRUE(dialogs.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProductStartRun, ::testing::ValuesIn(test::product_start_cases()),
                         [](const auto& row) { return row.param.name; });

TEST_F(ProductStart, ShellLeadsASessionOfItsOwn) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the shell's session from /proc, which only Linux has";
#endif
  write_file(INSTALL_DIR / "olvaro_morgen.py", "");
  write_file(INSTALL_DIR / "olvaro_voice.py", "");
  start_and_wait();
  EXPECT_EQ(test::expect_own_session(home), shell);
}

// Descriptor 0 closed for the time of one test; the log then is the first file opened.
class ClosedStandardInput {
 public:
  ClosedStandardInput() : saved_(::dup(0)) { ::close(0); }
  ~ClosedStandardInput() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(ProductStart, LogOpenedAsDescriptorZeroStillTakesBothStreams) {
  write_file(INSTALL_DIR / "olvaro_voice.py", "");
  {
    const ClosedStandardInput closed;
    start_and_wait();
  }
  EXPECT_EQ(read_file(APP_DIR / "olvaro_stderr.log"),
            "out olvaro_voice.py\nerr olvaro_voice.py\nlate olvaro_voice.py\n");
  EXPECT_NE(read_file(home / "olvaro_voice.py").find("stdin /dev/null\n"), std::string::npos);
}

TEST_F(ProductStart, NoScriptsStartsNothing) {
  write_file(APP_DIR / "olvaro_stderr.log", "kept");
  start_olvaro(dialog);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "start_olvaro: python_exe=" + python +
                          " morgen=" + (INSTALL_DIR / "olvaro_morgen.py").string() +
                          " exists=False voice=" + (INSTALL_DIR / "olvaro_voice.py").string() +
                          " exists=False");
  EXPECT_EQ(lines[2],
            "start_olvaro: weder olvaro_morgen.py noch olvaro_voice.py gefunden, breche ab");
  EXPECT_EQ(read_file(APP_DIR / "olvaro_stderr.log"), "kept");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ProductStart, MissingInterpreterShowsTheDialogAndStartsNothing) {
  write_file(INSTALL_DIR / "olvaro_morgen.py", "");
  for (const std::string& path : {(home / "empty").string(), std::string()}) {
    fs::remove(APP_DIR / "launcher_debug.log");
    dialogs.clear();
    test::set_env("PATH", path);
    start_olvaro(dialog);
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "_resolve_install_python: exe=None",
                  "_resolve_install_python: FROZEN und kein python3 gefunden - kein Fallback auf "
                  "sys.executable",
                  "start_olvaro: kein gueltiges Python3 gefunden, breche mit Fehlermeldung ab"}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], std::string(test::texts::MISSING_PYTHON_TITLE) + "|" +
                              test::texts::missing_python(OLVARO_SUPPORT_EMAIL));
  }
  EXPECT_FALSE(fs::exists(APP_DIR / "olvaro_stderr.log"));
}

// The Mac's /usr/bin/python3 without the developer tools is a stub that only asks for them: it
// counts only with them (the stand-in says whether they are there), else the search goes on.
TEST_F(ProductStart, SystemPythonCountsOnlyWithTheDeveloperTools) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "this machine has no /usr/bin/python3";
  write_file(INSTALL_DIR / "olvaro_morgen.py", "");
  struct Case {
    const char* name;
    bool tools;
    std::string path;
    std::optional<std::string> found;  // nothing: the missing-interpreter dialog
    int asked;                         // questions to the developer-tools check
  };
  const std::string later = std::string(1, ':').append(bin.string());
  const std::vector<Case> cases{
      {"stub without the tools, then another python3", false, "/usr/bin" + later, python, 1},
      {"stub without the tools and nothing after it", false, "/usr/bin", std::nullopt, 1},
      {"stub without the tools, named through another path", false, "/usr/./bin" + later, python,
       1},
      {"stub with the tools", true, "/usr/bin" + later, "/usr/bin/python3", 1},
      {"another python3 before the stub", false, bin.string() + ":/usr/bin", python, 0},
  };
  for (const Case& c : cases) {
    test::use_developer_tools(c.tools);
    test::set_env("PATH", c.path);
    dialogs.clear();
    if (c.found) {
      EXPECT_EQ(_resolve_install_python(), c.found) << c.name;
    } else {
      start_olvaro(dialog);
      EXPECT_EQ(dialogs.size(), 1u) << c.name;
    }
    EXPECT_EQ(test::developer_tools_asked(), c.asked) << c.name;
  }
  test::use_developer_tools(true);
}

#if defined(__linux__)
// Turns the permission checks off for this thread's root, so that a file of another account is
// as closed to it as to the user; back on at the end. False when this thread is no root.
class WithoutRootsOverride {
 public:
  WithoutRootsOverride() {
    if (::geteuid() != 0 || capget() != 0) return;
    const __u32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~bits;
    dropped_ = capset(lowered) == 0;
  }
  ~WithoutRootsOverride() {
    if (dropped_) capset(saved_);
  }
  explicit operator bool() const { return dropped_; }

 private:
  int capget() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return static_cast<int>(::syscall(SYS_capget, &header, saved_));
  }
  int capset(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return static_cast<int>(::syscall(SYS_capset, &header, data));
  }
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};
// What stands at olvaro_stderr.log, or around it, so that it cannot be opened.
enum class BrokenLog { folder, foreign_file, full_volume };

struct BrokenLogCase {
  const char* name;
  BrokenLog broken;
  const char* reason;  // the system's text for the failure
};

void PrintTo(const BrokenLogCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductStartBrokenLog : public ProductStart,
                              public ::testing::WithParamInterface<BrokenLogCase> {
 protected:
  void TearDown() override {
    if (mounted) ::umount2(APP_DIR.c_str(), MNT_DETACH);
    ProductStart::TearDown();
  }
  bool mounted = false;
};

TEST_P(ProductStartBrokenLog, TheProductStartsWithItsOutputDiscarded) {
  const fs::path log = APP_DIR / "olvaro_stderr.log";
  if (GetParam().broken == BrokenLog::full_volume) {
    // Room for a few files, and every one of them taken.
    if (const auto why = test::mount_small_volume(APP_DIR, "1m,nr_inodes=8")) GTEST_SKIP() << *why;
    mounted = true;
    write_file(APP_DIR / "launcher_debug.log", "");
    write_file(INSTALL_DIR / "olvaro_voice.py", "");
    for (int i = 0; i < 100; ++i) {
      const int fd = ::open((APP_DIR / ("filler" + std::to_string(i))).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
  }
  write_file(INSTALL_DIR / "olvaro_voice.py", "");
  if (GetParam().broken == BrokenLog::folder) fs::create_directories(log);
  if (GetParam().broken == BrokenLog::foreign_file) {
    write_file(log, "output of another account\n");
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account";
    ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  }
  {
    const WithoutRootsOverride closed;
    if (GetParam().broken == BrokenLog::foreign_file && !closed) {
      GTEST_SKIP() << "root's override of the permissions cannot be turned off";
    }
    start_and_wait(", Ausgabe verworfen");
  }

  const auto lines = log_lines();
  const auto reason = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("olvaro_stderr.log nicht nutzbar") != std::string::npos;
  });
  ASSERT_NE(reason, lines.end()) << read_file(APP_DIR / "launcher_debug.log");
  EXPECT_NE(reason->find(log.string()), std::string::npos) << *reason;
  EXPECT_NE(reason->find(GetParam().reason), std::string::npos) << *reason;
  EXPECT_NE(read_file(home / "olvaro_voice.py").find("stdin /dev/null\n"), std::string::npos)
      << "the product did not start";
  EXPECT_TRUE(dialogs.empty());
}

const BrokenLogCase BROKEN_LOG_CASES[] = {
    {"AFolderInItsPlace", BrokenLog::folder, "Is a directory"},
    {"AFileOfAnotherAccount", BrokenLog::foreign_file, "Permission denied"},
    {"AFullVolume", BrokenLog::full_volume, "No space left on device"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProductStartBrokenLog, ::testing::ValuesIn(BROKEN_LOG_CASES),
                         [](const auto& row) { return std::string(row.param.name); });
#endif

TEST(MissingPythonText, ThreeParagraphs) {
  EXPECT_EQ(missing_python_text(), test::texts::missing_python(OLVARO_SUPPORT_EMAIL));
}

class FindExecutable : public test::TempHome {};

TEST_F(FindExecutable, FirstExecutableFileAlongThePath) {
  const auto a = home / "a";
  const auto b = home / "b";
  fs::create_directories(a / "python3");   // a directory is no interpreter
  write_file(home / "c" / "python3", "");  // not executable
  write_script(b / "python3", "#!/bin/sh\n");
  const std::string c = (home / "c").string();
  EXPECT_EQ(find_executable("python3", a.string() + ":" + c + ":" + b.string()),
            (b / "python3").string());
  EXPECT_EQ(find_executable("python3", b.string() + "/"), b.string() + "/python3");
  EXPECT_EQ(find_executable("python3", ""), "");
  EXPECT_EQ(find_executable("python3", a.string() + ":" + c), "");

  const fs::path saved = fs::current_path();
  fs::current_path(b);
  EXPECT_EQ(find_executable("python3", a.string() + "::" + a.string()), "python3");
  fs::current_path(saved);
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
  // A product started in spite of that is a child of this process: waited for until it ends.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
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
