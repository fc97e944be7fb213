// A run killed in the middle of a write leaves the file it was writing under a temporary name;
// the next run that writes in that folder removes it, and nothing that is not the launcher's.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "failing_calls.h"
#include "install/setup_install.h"
#include "state/app_dir.h"
#include "state/session.h"
#include "temp_home.h"
#include "temporary_files.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::write_file;

void install() {
  install_setup_package(test::make_zip({{"olvaro_morgen.py", "print('Guten Morgen')\n"},
                                        {"modules/voice.py", std::string(64 * 1024, 'v')},
                                        {"setup.sh", "exit 0\n"}}),
                        [](const std::string&) {});
}

void save_session() {
  _save_session("token", "device");
}

struct Interruption {
  const char* label;
  Call call;
  bool (*at)(const fs::path& path);
  void (*killed_run)();
  void (*next_run)();
};

void PrintTo(const Interruption& row, std::ostream* out) {
  *out << row.label;
}

class KilledRun : public test::TempHome, public ::testing::WithParamInterface<Interruption> {};

TEST_P(KilledRun, LeavesNoTemporaryFileAfterTheNextRun) {
  const Interruption& row = GetParam();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    test::kill_at(row.call, row.at);
    try {
      row.killed_run();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
  ASSERT_FALSE(test::temporary_files(APP_DIR).empty()) << "the killed run left nothing to remove";

  // Names like the launcher's that are not its own stay.
  const std::vector<fs::path> others = {APP_DIR / ".olvaro-notes", APP_DIR / ".setup_stdout.txt",
                                        APP_DIR / "olvaro-abcdefghijkl"};
  for (const fs::path& other : others) write_file(other, "mine");

  row.next_run();
  EXPECT_EQ(test::temporary_files(APP_DIR), std::vector<fs::path>{});
  for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KilledRun,
    ::testing::Values(
        Interruption{"during_the_sessions_save", Call::write,
                     [](const fs::path& path) { return path.parent_path() == APP_DIR; },
                     save_session, save_session},
        // In a folder of the package's, which only the next unpacking writes in again.
        Interruption{
            "during_unpacking", Call::write,
            [](const fs::path& path) { return path.parent_path() == INSTALL_DIR / "modules"; },
            install, install},
        // The capture of the script's standard error, killed before it loses its name.
        Interruption{"as_the_setup_script_starts", Call::unlink,
                     [](const fs::path& path) {
                       return path.filename().string().starts_with(".setup_stderr.");
                     },
                     install, install}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace olvaro
