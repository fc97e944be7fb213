#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olvaro::test {

// Starts the program with exactly env ("NAME=value"), plus the sanitizers' settings of the tests.
pid_t start_program(const std::string& program, std::vector<std::string> env);

// The exit status (128 + signal for a signal) once the process has ended by itself within limit;
// nothing when it still runs.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::seconds limit);

// Polls the condition until it holds or the limit has passed; whether it holds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace olvaro::test
