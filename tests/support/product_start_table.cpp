// The product start's shared table: the fake python3, the starts, and what the shell must get.
#include "product_start_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "state/app_dir.h"
#include "temp_home.h"

namespace olvaro::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
echo "out $(basename "$1")"
echo "err $(basename "$1")" >&2
record="$HOME/$(basename "$1")"
{
  echo "args $# $1"
  echo "cwd $(pwd)"
  if [ /dev/stdin -ef /dev/null ]; then echo "stdin /dev/null"; else echo "stdin other"; fi
  fds=""
  for fd in 0 1 2 3 4 5 6 7 8 9; do true 2>/dev/null >&"$fd" && fds="$fds $fd"; done
  echo "fds$fds"
  [ ! -r /proc/$$/stat ] || echo "ids $$ $(cut -d' ' -f4,6 /proc/$$/stat)"
} > "$record"
env > "$record.env"
echo "late $(basename "$1")"
exit 1
)SH";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The entries of an environment, without PWD, which every shell sets for itself; sorted.
std::vector<std::string> comparable(std::vector<std::string> env) {
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("PWD="); });
  std::sort(env.begin(), env.end());
  return env;
}

}  // namespace

std::string write_fake_python(const fs::path& dir) {
  return write_script(dir / "python3", FAKE_PYTHON).string();
}

const std::vector<ProductStartCase>& product_start_cases() {
  static const std::vector<ProductStartCase> cases = {
      {"BothScripts",
       {"olvaro_morgen.py", "olvaro_voice.py"},
       "out olvaro_morgen.py\nerr olvaro_morgen.py\nlate olvaro_morgen.py\n"
       "out olvaro_voice.py\nerr olvaro_voice.py\nlate olvaro_voice.py\n"},
      {"VoiceAlone",
       {"olvaro_voice.py"},
       "out olvaro_voice.py\nerr olvaro_voice.py\nlate olvaro_voice.py\n"},
  };
  return cases;
}

void expect_shell_got(const fs::path& home, const ProductStartCase& start,
                      const std::vector<std::string>& env) {
  EXPECT_EQ(read_file(APP_DIR / "olvaro_stderr.log"), start.output);
  for (const std::string& script : start.scripts) {
    SCOPED_TRACE(script);
    const auto record = lines_of(read_file(home / script));
    ASSERT_GE(record.size(), 4u);
    EXPECT_EQ(record[0], "args 1 " + (INSTALL_DIR / script).string());
    EXPECT_EQ(record[1], "cwd " + INSTALL_DIR.string());
    EXPECT_EQ(record[2], "stdin /dev/null");
    // The shell running the script keeps the script itself open on a descriptor of 10 or more.
    std::istringstream fds(record[3].substr(4));
    for (int fd; fds >> fd;) EXPECT_TRUE(fd <= 2 || fd >= 10) << record[3];
    const auto got = lines_of(read_file(home / (script + ".env")));
    EXPECT_EQ(comparable(got), comparable(env));
    EXPECT_NE(std::find(got.begin(), got.end(), "PYTHONIOENCODING=utf-8"), got.end());
  }
}

pid_t expect_own_session(const fs::path& home) {
  // Each script's pid, its parent's and its session's.
  pid_t ids[2][3] = {};
  const char* scripts[] = {"olvaro_morgen.py", "olvaro_voice.py"};
  for (int i = 0; i < 2; ++i) {
    std::istringstream line(lines_of(read_file(home / scripts[i])).at(4));
    std::string word;
    line >> word >> ids[i][0] >> ids[i][1] >> ids[i][2];
    EXPECT_EQ(word, "ids") << scripts[i];
  }
  // The second script may be run by the shell itself.
  const pid_t session = ids[0][2];
  EXPECT_EQ(session, ids[0][1]);
  EXPECT_EQ(ids[1][2], session);
  EXPECT_NE(session, ::getsid(0));
  return session;
}

}  // namespace olvaro::test
