// How late past its limit the setup script is killed: for a script that waits quietly, one that
// keeps the processor busy, and one that traps every polite request to end. Each row prints the
// time from the call to the failure beside the limit itself. Target: at most 100 ms past it.
//
// usage: setup_limit_bench [runs]   (default 10 per row)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "install/setup_script.h"
#include "state/app_dir.h"
#include "state/launcher_error.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds LIMIT{300};

struct Row {
  const char* name;
  const char* script;
};

const Row ROWS[] = {
    {"wartet still (sleep)", "exec sleep 30\n"},
    {"rechnet ohne Pause", "while :; do :; done\n"},
    {"faengt TERM, INT, HUP ab", "trap '' TERM INT HUP QUIT\nwhile :; do sleep 0.01; done\n"},
};

// Milliseconds from the call until the script's run failed; negative when it failed otherwise
// than at its limit.
double killed_after_ms(const fs::path& script) {
  const auto start = Clock::now();
  try {
    olvaro::run_setup_script(script, olvaro::INSTALL_DIR, LIMIT);
  } catch (const olvaro::LauncherError& error) {
    if (std::string(error.what()) != olvaro::SETUP_TIMEOUT_TEXT) return -1;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::random_device random;
  const fs::path home =
      fs::temp_directory_path() / ("olvaro-setup-limit-" + std::to_string(random()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  olvaro::init_module_constants();
  fs::create_directories(olvaro::INSTALL_DIR);
  const fs::path script = olvaro::INSTALL_DIR / "setup.sh";

  std::printf("Grenze %lld ms, %d Laeufe je Zeile; Abbruch nach (Ziel <= %lld ms)\n",
              static_cast<long long>(LIMIT.count()), runs,
              static_cast<long long>(LIMIT.count()) + 100);
  bool met = true;
  for (const Row& row : ROWS) {
    std::ofstream(script) << row.script;
    std::vector<double> after;
    for (int i = 0; i < runs; ++i) after.push_back(killed_after_ms(script));
    std::sort(after.begin(), after.end());
    if (after.front() < 0) {
      std::printf("  %-28s nicht an der Grenze abgebrochen\n", row.name);
      met = false;
      continue;
    }
    const double limit = static_cast<double>(LIMIT.count());
    std::printf("  %-28s Median %6.1f ms, hoechstens %6.1f ms: %5.1f ms nach der Grenze\n",
                row.name, after[after.size() / 2], after.back(), after.back() - limit);
    met = met && after.back() - limit <= 100.0;
  }
  fs::remove_all(home);
  std::printf("%s\n", met ? "Ziel erreicht" : "Ziel verfehlt");
  return met ? 0 : 1;
}
