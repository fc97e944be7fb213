// What a started process inherits from the launcher: the signals it gets at their default.

#include "process/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "german_text.h"
#include "state/descriptor.h"
#include "temp_home.h"

namespace olvaro {
namespace {

struct IgnoredSignal {
  const char* name;
  int number;
};

void PrintTo(const IgnoredSignal& signal, std::ostream* out) {
  *out << signal.name;
}

class IgnoredInTheLauncher : public ::testing::TestWithParam<IgnoredSignal> {};

// A parent that ignores a signal hands that on across exec; bash lists such a signal in its traps.
TEST_P(IgnoredInTheLauncher, ReachesTheChildAtItsDefault) {
  const int number = GetParam().number;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Descriptor read_end(pipe_fds[0]);
  Descriptor write_end(pipe_fds[1]);
  ::fcntl(read_end.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC);
  const Descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(number, &ignore, &saved), 0);
  pid_t pid = -1;
  try {
    pid =
        spawn_process("/bin/bash", {"bash", "-c", "trap -p; echo ende"}, {}, "/",
                      {null_device.get(), write_end.get(), write_end.get()}, Leader::process_group);
  } catch (...) {
    ::sigaction(number, &saved, nullptr);
    throw;
  }
  ::sigaction(number, &saved, nullptr);
  write_end.reset();

  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::waitpid(pid, nullptr, 0);  // gone already when the kernel reaped it for the ignoring parent
  EXPECT_EQ(output, "ende\n");
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredInTheLauncher,
                         ::testing::Values(IgnoredSignal{"SIGPIPE", SIGPIPE},
                                           IgnoredSignal{"SIGCHLD", SIGCHLD}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A program that cannot be started is named with its failure in German, never the system's English.
class SpawnFailure : public test::TempHome {};

TEST_F(SpawnFailure, NamesTheProgramAndItsFailureInGerman) {
  const std::filesystem::path not_executable = home / "setup.sh";
  std::ofstream(not_executable) << "echo\n";
  struct Row {
    std::string program;
    const char* failure;
  };
  const Row rows[] = {{(home / "missing").string(), "nicht vorhanden (ENOENT"},
                      {not_executable.string(), "keine Berechtigung (EACCES"}};
  const Descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  for (const Row& row : rows) {
    try {
      spawn_process(row.program, {row.program}, {}, "/",
                    {null_device.get(), null_device.get(), null_device.get()},
                    Leader::process_group);
      ADD_FAILURE() << row.program << " started";
    } catch (const ProcessError& error) {
      const std::string text = error.what();
      EXPECT_EQ(text,
                row.program + " konnte nicht gestartet werden: " + text.substr(text.find(": ") + 2))
          << text;
      EXPECT_NE(text.find(row.failure), std::string::npos) << text;
      EXPECT_EQ(test::misspelt_word(text), "") << text;
    }
  }
}

}  // namespace
}  // namespace olvaro
