#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "process/child_env.h"
#include "temp_home.h"

namespace olvaro {
namespace {

constexpr const char* RESOURCES = "/Applications/GetOlvaro.app/Contents/Resources";

struct PathCase {
  const char* name;
  std::optional<std::string> path;
  bool packaged;
  std::set<std::string> existing;
  std::optional<std::string> expected;
};

class ChildEnvPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ChildEnvPath, CleansAndExtendsPath) {
  const PathCase& c = GetParam();
  Environment env{{"HOME", "/Users/demo"}};
  if (c.path) env["PATH"] = *c.path;
  const Environment result = child_env_from(
      env, c.packaged, RESOURCES, [&](const std::string& dir) { return c.existing.contains(dir); });
  const auto it = result.find("PATH");
  EXPECT_EQ(it == result.end() ? std::nullopt : std::optional(it->second), c.expected);
}

const std::set<std::string> BOTH{"/opt/homebrew/bin", "/usr/local/bin"};
const std::set<std::string> OPT{"/opt/homebrew/bin"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildEnvPath,
    ::testing::Values(
        PathCase{"both_homebrew_directories", "/usr/bin:/bin", false, BOTH,
                 "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin"},
        PathCase{"already_listed", "/usr/bin:/opt/homebrew/bin:/bin", false, OPT,
                 "/usr/bin:/opt/homebrew/bin:/bin"},
        PathCase{"trailing_slash_is_another_entry", "/opt/homebrew/bin/:/usr/bin", false, OPT,
                 "/opt/homebrew/bin:/opt/homebrew/bin/:/usr/bin"},
        PathCase{"every_form_of_the_resource_directory_goes",
                 "/usr/bin:/Applications/GetOlvaro.app/Contents/Resources/::"
                 "/Applications//GetOlvaro.app/Contents/Resources:/Applications/GetOlvaro.app/"
                 "Contents/MacOS/../Resources:/bin",
                 true,
                 {},
                 "/usr/bin::/bin"},
        PathCase{"letter_case_differs",
                 "/applications/getolvaro.app/contents/resources:/bin",
                 true,
                 {},
                 "/applications/getolvaro.app/contents/resources:/bin"},
        PathCase{"resource_directory_kept_when_not_packaged",
                 std::string(RESOURCES) + ":/bin",
                 false,
                 {},
                 std::string(RESOURCES) + ":/bin"},
        PathCase{"absent_path_becomes_empty", std::nullopt, true, {}, ""},
        PathCase{"absent_path_with_one_directory", std::nullopt, true, OPT, "/opt/homebrew/bin:"},
        PathCase{"absent_path_stays_absent_unpackaged", std::nullopt, false, {}, std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ChildEnv, VariablesOfThePackagedApplicationGo) {
  const Environment env{{"PATH", "/bin"},      {"PYTHONIOENCODING", "latin-1"},
                        {"TCL_LIBRARY", "/x"}, {"TK_LIBRARY", "/x"},
                        {"TIX_LIBRARY", "/x"}, {"_MEIPASS2", "/x"},
                        {"PYTHONHOME", "/x"},  {"LANG", "de_DE.UTF-8"}};
  const auto none = [](const std::string&) { return false; };

  const Environment packaged = child_env_from(env, true, RESOURCES, none);
  EXPECT_EQ(
      packaged,
      (Environment{{"PATH", "/bin"}, {"PYTHONIOENCODING", "utf-8"}, {"LANG", "de_DE.UTF-8"}}));

  Environment unpackaged = child_env_from(env, false, RESOURCES, none);
  EXPECT_EQ(unpackaged.at("PYTHONIOENCODING"), "utf-8");
  unpackaged.erase("PYTHONIOENCODING");
  Environment expected = env;
  expected.erase("PYTHONIOENCODING");
  EXPECT_EQ(unpackaged, expected);
}

TEST(ChildEnv, EachCallIsAnIndependentCopy) {
  ::setenv("OLVARO_CHILD_ENV_PROBE", "eins", 1);
  Environment first = _child_env();
  const Environment second = _child_env();
  first["OLVARO_CHILD_ENV_PROBE"] = "zwei";
  first["OLVARO_NONINTERACTIVE"] = "1";
  EXPECT_EQ(second.at("OLVARO_CHILD_ENV_PROBE"), "eins");
  EXPECT_FALSE(second.contains("OLVARO_NONINTERACTIVE"));
  EXPECT_STREQ(std::getenv("OLVARO_CHILD_ENV_PROBE"), "eins");
  EXPECT_EQ(std::getenv("OLVARO_NONINTERACTIVE"), nullptr);
  EXPECT_EQ(second.at("PYTHONIOENCODING"), "utf-8");
  ::unsetenv("OLVARO_CHILD_ENV_PROBE");
}

TEST(NormalisePath, FoldsLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},          {".", "."},
      {"/", "/"},         {"//", "//"},
      {"///", "/"},       {"//a//b/", "//a/b"},
      {"///a", "/a"},     {"a//b", "a/b"},
      {"a/./b/.", "a/b"}, {"/a/b/../c", "/a/c"},
      {"/..", "/"},       {"/../a", "/a"},
      {"../a", "../a"},   {"a/../..", ".."},
      {"a/..", "."},      {"../../x/..", "../.."},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(normalise_path(path), expected) << path;
}

}  // namespace
}  // namespace olvaro
