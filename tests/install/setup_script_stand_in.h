// The script runner's stand-in (setup_script_stand_in.cpp): what each call was given.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace olvaro::test {

struct ScriptRun {
  std::filesystem::path script;
  std::chrono::milliseconds limit;
};

const std::vector<ScriptRun>& script_runs();

}  // namespace olvaro::test
