// Tests only: linked in place of the script runner, it notes each call's script and limit and
// returns at once, as a script that ended with status 0.
#include "setup_script_stand_in.h"

#include "install/setup_script.h"

namespace olvaro {

namespace {
std::vector<test::ScriptRun> g_runs;
}  // namespace

void run_setup_script(const std::filesystem::path& script, const std::filesystem::path&,
                      std::chrono::milliseconds limit) {
  g_runs.push_back({script, limit});
}

namespace test {
const std::vector<ScriptRun>& script_runs() {
  return g_runs;
}
}  // namespace test

}  // namespace olvaro
