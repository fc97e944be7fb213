// The debug log: one line per message, failures swallowed.
#include <filesystem>

#include "state/app_dir.h"
#include "state/debug_log.h"
#include "state_fixture.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST_F(StateTest, DebugLogAppendsLinesAndSwallowsFailures) {
  _debug_log("erste Zeile");
  _debug_log("zwei\nZeilen");
  _debug_log("");
  EXPECT_EQ(read_file(APP_DIR / "launcher_debug.log"), "erste Zeile\nzwei\nZeilen\n\n");

  fs::remove_all(home / "Library");
  write_file(home / "Library" / "Application Support", "a file, not a folder");
  _debug_log("geht verloren");
  EXPECT_TRUE(fs::is_regular_file(home / "Library" / "Application Support"));
}

}  // namespace
}  // namespace olvaro
