// Runs a failing setup script that prints 200 MB and one that prints nothing, each in a fresh
// child process through run_setup_script, three rounds alternated, and prints the highest peak RSS
// of each and their difference.
//
// usage: setup_output_bench [work-dir]   (default: $TMPDIR/olvaro-setup-output-bench)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "install/setup_script.h"
#include "peak_rss.h"
#include "state/app_dir.h"
#include "state/launcher_error.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 3;
constexpr double MB = 1024.0 * 1024.0;

const char* const LOUD = "head -c 200000000 /dev/zero | tr '\\0' x\necho Ende >&2\nexit 1\n";
const char* const SILENT = "exit 1\n";

// The child: runs script as the setup script with HOME set to home; writes its failure text's
// length and its peak RSS to result.
int run_child(const char* script, const fs::path& home, const fs::path& result) {
  ::setenv("HOME", home.c_str(), 1);
  olvaro::init_module_constants();
  fs::create_directories(olvaro::INSTALL_DIR);
  const fs::path path = olvaro::INSTALL_DIR / "setup.sh";
  std::ofstream(path) << script;
  std::size_t length = 0;
  try {
    olvaro::run_setup_script(path, olvaro::INSTALL_DIR, std::chrono::minutes(5));
  } catch (const olvaro::LauncherError& error) {
    length = std::string(error.what()).size();
  }
  std::ofstream(result) << length << " " << peak_rss();
  return 0;
}

// Runs one child with script; its peak RSS in bytes.
double measure(const char* self, const char* script, const fs::path& work) {
  const fs::path home = work / "home";
  const fs::path result = work / "result";
  fs::remove_all(home);
  fs::remove(result);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self, self, "--child", script, home.c_str(), result.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::size_t length = 0;
  double peak = 0;
  std::ifstream(result) >> length >> peak;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || peak <= 0 || length == 0) {
    throw std::runtime_error("the child run failed");
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 5 && std::string(argv[1]) == "--child") return run_child(argv[2], argv[3], argv[4]);
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olvaro-setup-output-bench";
  fs::create_directories(work);
  double silent = 0;
  double loud = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    silent = std::max(silent, measure(argv[0], SILENT, work));
    loud = std::max(loud, measure(argv[0], LOUD, work));
  }
  fs::remove_all(work);
  std::printf("peak RSS, script prints nothing (reference): %.1f MB\n", silent / MB);
  std::printf("peak RSS, script prints 200 MB: %.1f MB = reference %+.1f MB (target <= +50 MB)\n",
              loud / MB, (loud - silent) / MB);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "setup_output_bench: %s\n", error.what());
  return 1;
}
