#include "install/setup_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "install/setup_install.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "temp_home.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

TEST(DecodeOutput, ReplacesInvalidSequencesAndUnifiesLineEnds) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"\r\r\n\n", "\n\n\n"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xE2\x82", replacement},  // cut short: one replacement
      {"\xE2\x82"
       "A",
       replacement + "A"},
      {"\xC0\xAF", replacement + replacement},                    // overlong form
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"\xC3\r\n", replacement + "\n"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(decode_output(bytes), expected) << testing::PrintToString(bytes);
  }
}

TEST(LastCharacters, CountsCodePoints) {
  EXPECT_EQ(last_characters("abc", 5), "abc");
  EXPECT_EQ(last_characters("abc", 2), "bc");
  EXPECT_EQ(last_characters("x\xC3\xBC\xF0\x9F\x98\x80", 2), "\xC3\xBC\xF0\x9F\x98\x80");
  EXPECT_EQ(last_characters("", 3), "");
}

class SetupLimit : public test::TempHome {};

// The kill at the limit must be one that no script can catch: a script that traps every polite
// request to end would otherwise note it and leave on its own terms.
TEST_F(SetupLimit, BashIsKilledInAWayNoTrapCanCatch) {
  const std::string script =
      "trap 'echo gefangen > trapped; exit 0' TERM INT HUP QUIT\n"
      "echo $$ > bash.pid\n"
      "while :; do sleep 0.02; done\n";
  std::string failure;
  try {
    install_setup_package(
        test::make_zip({{"setup.sh", script}}), [](const std::string&) {}, 400ms);
  } catch (const LauncherError& error) {
    failure = error.what();
  }
  EXPECT_EQ(failure, test::texts::SETUP_TOO_LONG);
  EXPECT_FALSE(fs::exists(INSTALL_DIR / "trapped")) << "the script saw the signal";
  const pid_t bash = static_cast<pid_t>(std::stol(read_file(INSTALL_DIR / "bash.pid")));
  EXPECT_TRUE(::kill(bash, 0) != 0 && errno == ESRCH) << "bash still runs";
  EXPECT_FALSE(is_already_installed());
}

}  // namespace
}  // namespace olvaro
