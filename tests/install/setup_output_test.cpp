// The setup script's output at its edges: hundreds of megabytes, NUL bytes, where it is kept
// (in files that lose their names before bash starts), and the script's own process group.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "install/setup_install.h"
#include "state/app_dir.h"
#include "state/launcher_error.h"
#include "temp_home.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

// While set: receives the application directory's names at each process start, the moment a
// launcher killed then would leave them behind.
std::set<std::string>* names_at_spawn = nullptr;

}  // namespace
}  // namespace olvaro

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
  if (olvaro::names_at_spawn) {
    for (const auto& entry : std::filesystem::directory_iterator(olvaro::APP_DIR)) {
      olvaro::names_at_spawn->insert(entry.path().filename().string());
    }
  }
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
  static const auto real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  return real(pid, path, actions, attributes, argv, envp);
}

namespace olvaro {
namespace {

const std::string FAILED = "Setup ist fehlgeschlagen:\n";
const std::string REPLACEMENT = "\xEF\xBF\xBD";

std::string times(const std::string& text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result += text;
  return result;
}

class SetupOutput : public test::TempHome {
 protected:
  // The text of the failure of an installation whose setup.sh is script.
  std::string failure_of(const std::string& script) {
    try {
      install_setup_package(
          test::make_zip({{"setup.sh", script}}), [](const std::string&) {}, 60s);
    } catch (const LauncherError& error) {
      return error.what();
    }
    ADD_FAILURE() << "no LauncherError";
    return {};
  }
};

struct OutputCase {
  const char* label;
  const char* script;
  std::string failure;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.label;
}

const OutputCase OUTPUT_CASES[] = {
    {"nul_bytes_do_not_cut_the_text", "printf 'before\\000after: the real error'\nexit 1\n",
     FAILED + "before" + REPLACEMENT + "after: the real error\n"},
    {"200_mb_on_stdout_then_its_end",
     "head -c 200000000 /dev/zero\nprintf ENDE\nprintf fehler >&2\nexit 1\n",
     FAILED + times(REPLACEMENT, 1500 - 11) + "ENDE\nfehler"},
    {"four_byte_characters_fill_the_whole_tail",
     "printf weg\nfor i in $(seq 3000); do printf '\\360\\237\\230\\200'; done >&2\nexit 1\n",
     FAILED + times("\xF0\x9F\x98\x80", 1500)},
    {"cut_inside_characters_and_line_ends",
     "printf weg\nfor i in $(seq 2500); do printf '\\342\\202\\254\\r\\n'; done >&2\nexit 1\n",
     FAILED + times("\xE2\x82\xAC\n", 750)},
};

class SetupOutputEnd : public SetupOutput, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(SetupOutputEnd, GivesTheLastCharactersOfTheOutput) {
  EXPECT_EQ(failure_of(GetParam().script), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupOutputEnd, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(SetupOutput, OutputFilesHaveNoNameOnceTheScriptRuns) {
  // Waits (five seconds at most) until no output file has a name, then tells what is there.
  failure_of(
      "for i in $(seq 500); do ls -A .. | grep -q '^\\.setup_' || break; sleep 0.01; done\n"
      "ls -A .. > names\nexit 1\n");
  EXPECT_EQ(read_file(INSTALL_DIR / "names"), "olvaro\nolvaro_setup.zip\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(APP_DIR)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"olvaro", "olvaro_setup.zip"}));
}

TEST_F(SetupOutput, OutputFilesHaveNoNameWhenBashIsStarted) {
  std::set<std::string> names;
  names_at_spawn = &names;
  failure_of("exit 1\n");
  names_at_spawn = nullptr;
  EXPECT_EQ(names, (std::set<std::string>{"olvaro", "olvaro_setup.zip"}));
}

// Fields 5 and 6 of /proc/PID/stat: the process group and the session.
constexpr const char* GROUP_AND_SESSION =
    "echo \"$$ $(cut -d' ' -f5,6 /proc/$$/stat)\" > ids\nexit 1\n";

TEST_F(SetupOutput, ScriptLeadsAProcessGroupOfItsOwnInTheLaunchersSession) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the script's group and session from /proc, which only Linux has";
#endif
  failure_of(GROUP_AND_SESSION);
  std::istringstream ids(read_file(INSTALL_DIR / "ids"));
  pid_t bash = 0;
  pid_t group = 0;
  pid_t session = 0;
  ids >> bash >> group >> session;
  EXPECT_EQ(group, bash);
  EXPECT_EQ(session, ::getsid(0));
}

}  // namespace
}  // namespace olvaro
