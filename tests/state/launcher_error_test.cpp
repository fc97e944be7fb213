// The launcher's own failure and its text.
#include <gtest/gtest.h>

#include <string>

#include "state/launcher_error.h"

namespace olvaro {
namespace {

TEST(LauncherError, TextAfterANulByteReachesTheUser) {
  const std::string text = std::string("before") + '\0' + "after: the real error";
  EXPECT_EQ(std::string(LauncherError(text).what()),
            "before\xEF\xBF\xBD"
            "after: the real error");
  EXPECT_EQ(std::string(LauncherError("SESSION_EXPIRED").what()), "SESSION_EXPIRED");
}

}  // namespace
}  // namespace olvaro
