// The real program started in unusual but real conditions: standard streams closed, SIGCHLD
// ignored, the window closed while the setup script still runs, the launcher's whole process
// group signalled, and state files that are no regular files.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devservice/service.h"
#include "program_fixture.h"
#include "special_file.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_script;
using namespace std::chrono_literals;

using namespace test::account;

// Tells what it was given, then writes to both streams. With PRODUCT_HOLD set it records its pid
// and session, waits until that file exists, and tells that it is still alive.
constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
log="$HOME/Library/Application Support/GetOlvaro/olvaro_stderr.log"
name=$(basename "$1")
seen=""
if [ /dev/stdin -ef /dev/null ]; then seen="stdin=null"; else seen="stdin=other"; fi
if [ /dev/stdout -ef "$log" ]; then seen="$seen stdout=log"; else seen="$seen stdout=other"; fi
if [ /dev/stderr -ef "$log" ]; then seen="$seen stderr=log"; else seen="$seen stderr=other"; fi
echo "$seen" > "$HOME/product_$name"
echo "out $name"
echo "err $name" >&2
if [ -n "$PRODUCT_HOLD" ]; then
  echo "$$ $(cut -d' ' -f6 /proc/$$/stat)" > "$HOME/ids_$name"
  for i in $(seq 3000); do [ -e "$PRODUCT_HOLD" ] && break; sleep 0.01; done
  echo alive > "$HOME/alive_$name"
fi
)SH";

// Tells what it was given and whether writing to its streams works. With SETUP_HOLD set it waits
// until that file exists, then writes to both streams and leaves a file as its last step.
constexpr const char* SETUP_SH = R"SH(#!/bin/bash
seen=""
if [ /dev/stdin -ef /dev/null ]; then seen="stdin=null"; else seen="stdin=other"; fi
if [ /dev/stdout -ef /dev/stderr ]; then seen="$seen streams=shared"; else seen="$seen streams=apart"; fi
if [ /dev/stdout -ef /dev/null ] || [ /dev/stderr -ef /dev/null ]; then seen="$seen output=null"; fi
echo "$seen" > setup_seen
echo started > setup_started
if [ -n "$SETUP_HOLD" ]; then
  for i in $(seq 3000); do [ -e "$SETUP_HOLD" ] && break; sleep 0.01; done
fi
echo "to stdout" || echo "stdout=unwritable" >> setup_seen
echo "to stderr" >&2 || echo "stderr=unwritable" >> setup_seen
echo done > setup_after
)SH";

const std::string PRODUCT_SEES = "stdin=null stdout=log stderr=log\n";
const std::string PRODUCT_LOG =
    "out olvaro_morgen.py\nerr olvaro_morgen.py\nout olvaro_voice.py\nerr olvaro_voice.py\n";

// How the program is started.
struct Start {
  std::vector<int> closed;  // standard descriptors closed in the program from the start
  bool own_group = false;   // the program leads a process group of its own
  test::XSession* x = nullptr;
  bool offscreen = false;  // windows are drawn without a display
  std::vector<std::string> extra_env;
  bool sigchld_ignored = false;  // the program inherits SIGCHLD ignored
};

class Edges : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    write_package(SETUP_SH, "", "");
    write_script(fake_bin / "python3", FAKE_PYTHON);
    config.version = std::string(LOCAL_VERSION);
  }

  void start(const Start& how) {
    std::vector<std::string> env = program_env(how.x);
    if (how.offscreen) env.push_back("QT_QPA_PLATFORM=offscreen");
    for (const auto& entry : how.extra_env) env.push_back(entry);
    test::ProgramStart program_start;
    program_start.closed = how.closed;
    program_start.own_group = how.own_group;
    program_start.sigchld_ignored = how.sigchld_ignored;
    start_launcher(std::move(env), program_start);
  }

  // The shell's pid as the debug log tells it.
  pid_t shell_pid() {
    std::istringstream lines(read_file(APP_DIR / "launcher_debug.log"));
    const std::string prefix = "start_olvaro: Popen OK (shell chain), pid=";
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(prefix)) return std::stoi(line.substr(prefix.size()));
    }
    return -1;
  }

  void expect_product_got_its_streams() {
    EXPECT_EQ(eventually_read(APP_DIR / "olvaro_stderr.log", PRODUCT_LOG), PRODUCT_LOG);
    EXPECT_EQ(read_file(home / "product_olvaro_morgen.py"), PRODUCT_SEES);
    EXPECT_EQ(read_file(home / "product_olvaro_voice.py"), PRODUCT_SEES);
  }
};

class ClosedAtStart : public Edges, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(ClosedAtStart, ReturningStartGivesTheProductItsLog) {
  serve();
  install_earlier();
  Start how;
  how.closed = GetParam();
  start(how);
  EXPECT_EQ(wait_for_end(), 0);
  expect_product_got_its_streams();
}

TEST_P(ClosedAtStart, SetupScriptGetsItsStreamsThenTheProductItsLog) {
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  const fs::path release = home / "release-setup";
  Start how;
  how.closed = GetParam();
  how.offscreen = true;
  how.extra_env = {"SETUP_HOLD=" + release.string()};
  start(how);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(INSTALL_DIR / "setup_started"); }, 30s));
  // What the launcher itself writes to a closed stream goes nowhere, never into a file of its own.
  for (const int fd : GetParam()) {
    std::error_code ec;
    const fs::path target =
        fs::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd), ec);
    EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
  }
  write_file(release, "");
  EXPECT_EQ(wait_for_end(), 0);
  EXPECT_TRUE(is_already_installed());
  EXPECT_EQ(read_file(INSTALL_DIR / "setup_seen"), "stdin=null streams=apart\n");
  expect_product_got_its_streams();
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedAtStart,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1},
                                           std::vector<int>{0, 2}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}),
                         [](const auto& test_case) {
                           std::string name = "closed";
                           for (const int fd : test_case.param) {
                             name += '_';
                             name += std::to_string(fd);
                           }
                           return name;
                         });

// A parent that ignores SIGCHLD hands that on: the setup script is still waited for.
TEST_F(Edges, SetupFinishesAndTheProductStartsWithSigchldIgnoredFromTheStart) {
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  Start how;
  how.offscreen = true;
  how.sigchld_ignored = true;
  start(how);
  EXPECT_EQ(wait_for_end(), 0);
  EXPECT_TRUE(is_already_installed());
  EXPECT_EQ(read_file(INSTALL_DIR / "setup_after"), "done\n");
  expect_product_got_its_streams();
}

TEST_F(Edges, SetupScriptWritesOnAfterTheWindowIsClosed) {
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  const fs::path release = home / "release-setup";
  test::XSession x;
  Start how;
  how.x = &x;
  how.extra_env = {"SETUP_HOLD=" + release.string()};
  start(how);
  const auto window = x.wait_for_window("^GetOlvaro$");
  ASSERT_TRUE(window);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(INSTALL_DIR / "setup_started"); }, 30s));
  x.close(*window);
  EXPECT_EQ(wait_for_end(), 0);

  write_file(release, "");
  EXPECT_EQ(eventually_read(INSTALL_DIR / "setup_after", "done\n"), "done\n");
  EXPECT_EQ(read_file(INSTALL_DIR / "setup_seen"), "stdin=null streams=apart\n");
  EXPECT_FALSE(is_already_installed());
}

TEST_F(Edges, ProductLeadsItsOwnSessionAndOutlivesASignalToTheLaunchersGroup) {
  serve();
  install_earlier();
  const fs::path release = home / "release-product";
  Start how;
  how.own_group = true;
  how.extra_env = {"PRODUCT_HOLD=" + release.string()};
  start(how);
  const pid_t launcher = child;
  EXPECT_EQ(wait_for_end(), 0);
  // The file exists from the redirection on, before its line is written.
  ASSERT_TRUE(test::eventually(
      [&] { return read_file(home / "ids_olvaro_morgen.py").ends_with('\n'); }, 20s));

  const pid_t shell = shell_pid();
  ASSERT_GT(shell, 0);
  std::istringstream ids(read_file(home / "ids_olvaro_morgen.py"));
  pid_t python = 0;
  pid_t session = 0;
  ids >> python >> session;
  EXPECT_EQ(session, shell);
  EXPECT_NE(session, launcher);
  EXPECT_NE(session, ::getsid(0));

  ::kill(-launcher, SIGKILL);
  write_file(release, "");
  EXPECT_EQ(eventually_read(home / "alive_olvaro_morgen.py", "alive\n"), "alive\n");
  EXPECT_EQ(eventually_read(home / "alive_olvaro_voice.py", "alive\n"), "alive\n");
}

TEST_F(Edges, NamedPipesWhereTheLogsBelongNeverHoldUpTheStart) {
  serve();
  install_earlier();
  const fs::path debug_log = APP_DIR / "launcher_debug.log";
  const fs::path product_log = APP_DIR / "olvaro_stderr.log";

  // Nobody reads the debug log: its lines are lost, and the product starts.
  test::make_special(debug_log, test::Special::named_pipe);
  start(Start());
  EXPECT_EQ(wait_for_end(), 0);
  expect_product_got_its_streams();
  EXPECT_EQ(test::type_at(debug_log), fs::file_type::fifo);

  // Nobody reads the product's log: the product starts with its output discarded, and the debug
  // log says why.
  ASSERT_TRUE(earlier_product_ended());
  fs::remove(debug_log);
  fs::remove(product_log);
  fs::remove(home / "product_olvaro_morgen.py");
  test::make_special(product_log, test::Special::named_pipe);
  start(Start());
  EXPECT_EQ(wait_for_end(), 0);
  EXPECT_EQ(
      eventually_read(home / "product_olvaro_voice.py", "stdin=null stdout=other stderr=other\n"),
      "stdin=null stdout=other stderr=other\n");
  EXPECT_NE(read_file(debug_log).find("olvaro_stderr.log nicht nutzbar"), std::string::npos);
  EXPECT_EQ(test::type_at(product_log), fs::file_type::fifo);
}

struct OddState {
  const char* file;  // seen_announcement.txt or session.json
  test::Special kind;
};

class OddStateFile : public Edges, public ::testing::WithParamInterface<OddState> {};

TEST_P(OddStateFile, TakesTheRoadOfAnUnreadableFileWithoutWaiting) {
  const OddState& odd = GetParam();
  const fs::path place = APP_DIR / odd.file;
  config.announcement = {{"id", "a-1"}, {"title", "Neu bei Olvaro"}, {"body", "Text"}};
  serve();
  install_earlier();
  if (place == SESSION_FILE) fs::remove(SESSION_FILE);
  test::make_special(place, odd.kind);

  if (place == SESSION_FILE) {
    // No session: the login window, and nothing asked of the service.
    test::XSession x;
    Start how;
    how.x = &x;
    start(how);
    const auto window = x.wait_for_window("^GetOlvaro$");
    ASSERT_TRUE(window) << "no login window";
    x.close(*window);
    EXPECT_EQ(wait_for_end(), 0);
    EXPECT_TRUE(request_paths().empty());
  } else {
    // The announcement check gives nothing: no dialog (there is no display), the product starts.
    start(Start());
    EXPECT_EQ(wait_for_end(), 0);
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/api/desktop/version", "/api/desktop/announcement"}));
    expect_product_got_its_streams();
  }
  EXPECT_EQ(test::type_at(place), test::file_type_of(odd.kind));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddStateFile,
    ::testing::Values(OddState{"session.json", test::Special::named_pipe},
                      OddState{"session.json", test::Special::directory},
                      OddState{"session.json", test::Special::socket},
                      OddState{"seen_announcement.txt", test::Special::named_pipe},
                      OddState{"seen_announcement.txt", test::Special::directory},
                      OddState{"seen_announcement.txt", test::Special::socket}),
    [](const auto& test_case) {
      std::string name = test_case.param.file;
      name = name.substr(0, name.find('.'));
      return name + "_" + test::special_name(test_case.param.kind);
    });

}  // namespace
}  // namespace olvaro
