// One product at a time: the real program started while an earlier product runs, on the quiet
// road and on the roads that install, and with a record of the running product that no longer
// tells the truth.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "product_start/process_identity.h"
#include "process/spawn.h"
#include "program_fixture.h"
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

// A product that runs until it is ended. The voice script holds its version and, for a product
// that ignores the request to end, the word "stubborn"; it notes its version and pid, then tells
// its log every 20 ms that it still runs.
constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
case "$1" in *olvaro_morgen.py) exit 0 ;; esac
read -r version how < "$1"
[ "$how" != stubborn ] || trap '' TERM
echo "$version $$" >> "$HOME/products"
while :; do echo "$version läuft"; sleep 0.02; done
)SH";

// What runs before the start: nothing, the earlier version, or a record that no longer names it.
enum class Earlier { nothing, running, stubborn, ended, pid_of_another_program };
// The road of the start.
enum class Road { quiet, accepted_update, unfinished_installation };

struct StartCase {
  const char* name;
  Earlier earlier;
  Road road;
  const char* runs_afterwards;  // the version that runs once the start is done
};

void PrintTo(const StartCase& row, std::ostream* out) {
  *out << row.name;
}

// A product that a start noted: its version and pid.
struct Product {
  std::string version;
  pid_t pid;
};

bool runs(pid_t pid) {
  const std::optional<ProcessIdentity> identity = process_identity(pid);
  return identity && !identity->ended;
}

class OneProduct : public test::ProgramFixture, public ::testing::WithParamInterface<StartCase> {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    write_script(fake_bin / "python3", FAKE_PYTHON);
    write_package("#!/bin/bash\necho done > setup_finished\n", "", "v2");
    config.version = "2026-09-05";
  }

  void TearDown() override {
    for (const Product& product : products()) {
      if (const auto identity = process_identity(product.pid)) ::kill(-identity->group, SIGKILL);
    }
    if (foreign > 0) ::kill(foreign, SIGKILL);
    ProgramFixture::TearDown();
  }

  std::vector<Product> products() const {
    std::vector<Product> noted;
    for (const std::string& line : lines_of(home / "products")) {
      std::istringstream words(line);
      Product product;
      if (words >> product.version >> product.pid) noted.push_back(product);
    }
    return noted;
  }

  std::vector<Product> running_products() const {
    std::vector<Product> running = products();
    std::erase_if(running, [](const Product& product) { return !runs(product.pid); });
    return running;
  }

  // A quiet start of the installed version, and its product once it runs.
  Product start_earlier() {
    EXPECT_EQ(run_to_end(program_env()), 0);
    EXPECT_TRUE(test::eventually([&] { return products().size() == 1; }));
    return products().at(0);
  }

  // Starts a program that is not the product, leading a session of its own, and writes its pid in
  // place of the earlier product's in the record.
  void hand_the_pid_to_another_program(const Product& earlier) {
    ::kill(-process_identity(earlier.pid)->group, SIGKILL);
    ASSERT_TRUE(test::eventually([&] { return !runs(earlier.pid); }));
    const fs::path record = APP_DIR / "olvaro_product.pid";
    std::string content = read_file(record);
    ASSERT_NE(content.find(' '), std::string::npos) << content;
    // A reused pid belongs to a process started later; the start time counts in clock ticks, so
    // one started in the earlier product's tick is no other program's yet.
    const std::uint64_t earlier_start = std::stoull(content.substr(content.find(' ') + 1));
    ASSERT_TRUE(test::eventually([&] {
      if (foreign > 0) {
        ::kill(foreign, SIGKILL);
        ::waitpid(foreign, nullptr, 0);
      }
      foreign = spawn_process("/bin/sleep", {"sleep", "1000"}, {}, "/", {0, 1, 2}, Leader::session);
      const auto identity = process_identity(foreign);
      return identity && identity->start_time != earlier_start;
    }));
    write_file(record, std::to_string(foreign) + content.substr(content.find(' ')));
  }

  pid_t foreign = -1;
};

TEST_P(OneProduct, ExactlyOneRunsAfterwardsTheRightOne) {
  const StartCase& row = GetParam();
  serve();
  install_earlier();
  write_file(INSTALL_DIR / "olvaro_voice.py",
             row.earlier == Earlier::stubborn ? "v1 stubborn" : "v1");
  std::optional<Product> earlier;
  if (row.earlier != Earlier::nothing) earlier = start_earlier();
  if (row.earlier == Earlier::ended) {
    ::kill(-process_identity(earlier->pid)->group, SIGKILL);
    ASSERT_TRUE(test::eventually([&] { return !runs(earlier->pid); }));
  }
  if (row.earlier == Earlier::pid_of_another_program) hand_the_pid_to_another_program(*earlier);
  const std::size_t noted_before = products().size();

  if (row.road == Road::quiet) {
    EXPECT_EQ(run_to_end(program_env()), 0);
  } else if (row.road == Road::unfinished_installation) {
    fs::remove(install_marker_path());
    std::vector<std::string> env = program_env();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run_to_end(env), 0);
  } else {
    config.version = "2026-10-01";
    serve();
    test::XSession x;
    EXPECT_EQ(run_to_end(program_env(&x),
                         [&] {
                           const auto question =
                               x.wait_for_window("^GetOlvaro - Update verfuegbar$");
                           ASSERT_TRUE(question);
                           x.press(*question, "Return");
                         }),
              0);
  }

  const bool kept = row.road == Road::quiet && row.earlier == Earlier::running;
  const std::string debug_log = read_file(APP_DIR / "launcher_debug.log");
  if (kept) {
    EXPECT_NE(debug_log.find("start_olvaro: Olvaro läuft schon (pid="), std::string::npos)
        << debug_log;
    const std::vector<std::string> lines = lines_of(APP_DIR / "launcher_debug.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.starts_with("start_olvaro: Popen OK (shell chain)");
                            }),
              1)
        << "a second product was started";
    EXPECT_EQ(products().size(), noted_before);
  } else {
    ASSERT_TRUE(test::eventually([&] { return products().size() == noted_before + 1; }))
        << "no product started";
  }
  const std::vector<Product> running = running_products();
  ASSERT_EQ(running.size(), 1u) << debug_log;
  EXPECT_EQ(running[0].version, row.runs_afterwards);
  if (earlier && !kept) {
    EXPECT_FALSE(runs(earlier->pid)) << "the earlier product still runs";
  }
  if (foreign > 0) {
    EXPECT_TRUE(runs(foreign)) << "the other program was ended";
  }

  // The log: a few more lines of the product that runs, and nothing of an earlier one.
  const fs::path log = APP_DIR / "olvaro_stderr.log";
  ASSERT_TRUE(test::eventually([&] { return lines_of(log).size() >= 5; }));
  const std::string output = read_file(log);
  EXPECT_EQ(output.find('\0'), std::string::npos) << "NUL bytes in the product log";
  for (const std::string& line : lines_of(log)) {
    EXPECT_EQ(line, std::string(row.runs_afterwards) + " läuft");
  }
}

const StartCase START_CASES[] = {
    {"NothingRunsAQuietStart", Earlier::nothing, Road::quiet, "v1"},
    {"RunningAndAQuietStart", Earlier::running, Road::quiet, "v1"},
    {"RunningAndAnAcceptedUpdate", Earlier::running, Road::accepted_update, "v2"},
    {"RunningAndAnUnfinishedInstallation", Earlier::running, Road::unfinished_installation, "v2"},
    {"IgnoringTheEndAndAnUnfinishedInstallation", Earlier::stubborn, Road::unfinished_installation,
     "v2"},
    {"ARecordWhoseProcessHasEnded", Earlier::ended, Road::quiet, "v1"},
    {"ARecordWhosePidBelongsToAnotherProgram", Earlier::pid_of_another_program, Road::quiet, "v1"},
};

INSTANTIATE_TEST_SUITE_P(Starts, OneProduct, ::testing::ValuesIn(START_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
