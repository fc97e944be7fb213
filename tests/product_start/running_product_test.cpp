// The record of the running product: what counts as the product an earlier start left running.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "product_start/process_identity.h"
#include "product_start/running_product.h"
#include "process/spawn.h"
#include "state/app_dir.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A record as a start left it, changed: from the true content ("<pid> <start time>\n") to what
// the file holds.
struct RecordCase {
  const char* name;
  std::function<void(const fs::path& record, const std::string& content)> change;
  bool counts;
};

void PrintTo(const RecordCase& row, std::ostream* out) {
  *out << row.name;
}

std::string pid_of(const std::string& content) {
  return content.substr(0, content.find(' '));
}
std::string start_of(const std::string& content) {
  return content.substr(content.find(' ') + 1, content.size() - content.find(' ') - 2);
}

const RecordCase RECORD_CASES[] = {
    {"AsWritten", [](const fs::path&, const std::string&) {}, true},
    {"NoLineEnd",
     [](const fs::path& record, const std::string& content) {
       write_file(record, content.substr(0, content.size() - 1));
     },
     false},
    {"AnotherStartTime",
     [](const fs::path& record, const std::string& content) {
       write_file(record, pid_of(content) + " " +
                              std::to_string(std::stoull(start_of(content)) + 1) + "\n");
     },
     false},
    {"InitWithItsOwnStartTime",
     [](const fs::path& record, const std::string&) {
       const auto init = process_identity(1);
       write_file(
           record,
           std::string("1 ").append(std::to_string(init ? init->start_time : 0)).append("\n"));
     },
     false},
    {"SignsAndBlanks",
     [](const fs::path& record, const std::string& content) {
       write_file(record, std::string("+")
                              .append(pid_of(content))
                              .append("  ")
                              .append(start_of(content))
                              .append("\n"));
     },
     false},
    {"APidBeyondAnyPid",
     [](const fs::path& record, const std::string& content) {
       write_file(record,
                  std::string("99999999999999999999 ").append(start_of(content)).append("\n"));
     },
     false},
    {"MoreThanARecordHolds",
     [](const fs::path& record, const std::string& content) {
       write_file(record, std::string(60, '0') + content);
     },
     false},
    {"ALinkToTheRecord",
     [](const fs::path& record, const std::string&) {
       fs::rename(record, record.parent_path() / "elsewhere");
       fs::create_symlink(record.parent_path() / "elsewhere", record);
     },
     false},
    {"AFolder",
     [](const fs::path& record, const std::string&) {
       fs::remove(record);
       fs::create_directory(record);
     },
     false},
};

class RunningProductRecord : public test::TempHome,
                             public ::testing::WithParamInterface<RecordCase> {
 protected:
  void TearDown() override {
    if (shell > 0) {
      ::kill(-shell, SIGKILL);
      ::waitpid(shell, nullptr, 0);
    }
    TempHome::TearDown();
  }
  pid_t shell = -1;
};

TEST_P(RunningProductRecord, CountsOnlyAsTheStartWroteIt) {
  fs::create_directories(APP_DIR);
  shell = spawn_process("/bin/sleep", {"sleep", "1000"}, {}, "/", {0, 1, 2}, Leader::session);
  record_running_product(shell);
  const fs::path record = APP_DIR / "olvaro_product.pid";
  const std::string content = read_file(record);
  ASSERT_EQ(content, std::to_string(shell) + " " +
                         std::to_string(process_identity(shell)->start_time) + "\n");

  GetParam().change(record, content);
  EXPECT_EQ(running_product(), GetParam().counts ? std::optional<pid_t>(shell) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Records, RunningProductRecord, ::testing::ValuesIn(RECORD_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
