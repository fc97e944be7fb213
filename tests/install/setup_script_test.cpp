#include "install/setup_script.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace olvaro {
namespace {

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

}  // namespace
}  // namespace olvaro
