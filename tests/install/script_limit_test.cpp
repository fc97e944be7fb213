// The installation's limit for the setup script, as the script runner receives it.
#include <gtest/gtest.h>

#include <chrono>

#include "install/setup_install.h"
#include "setup_script_stand_in.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "temp_home.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

class ScriptLimit : public test::TempHome {};

TEST_F(ScriptLimit, TheInstallationGivesTheSetupScriptFifteenMinutes) {
  install_setup_package(test::make_zip({{"setup.sh", "exit 0\n"}}), [](const std::string&) {});
  ASSERT_EQ(test::script_runs().size(), 1u);
  EXPECT_EQ(test::script_runs()[0].script, INSTALL_DIR / "setup.sh");
  EXPECT_EQ(test::script_runs()[0].limit, std::chrono::seconds(900));
  EXPECT_TRUE(is_already_installed());
}

}  // namespace
}  // namespace olvaro
