#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace olvaro {

// A process could not be started.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Descriptors the child gets as 0, 1 and 2; it gets no others.
struct ChildStreams {
  int in;
  int out;
  int err;
};

// What the child leads: a process group of its own, or a session of its own (which also makes
// it the leader of a new process group and frees it from the launcher's terminal and job).
enum class Leader { process_group, session };

// Starts program (a path) with argv (argv[0] included) and env ("NAME=value") in working_dir, as
// the leader of its own group or session. Any of the streams may be 0, 1 or 2 in any order.
// Returns the child's pid; throws ProcessError.
pid_t spawn_process(const std::string& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::filesystem::path& working_dir,
                    ChildStreams streams, Leader leader);

// Waits for the child pid until deadline: its wait status, or nothing when it had not ended by
// then and was killed (and reaped). Throws ProcessError when it cannot be waited for.
std::optional<int> wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes the place of a standard stream.
void open_standard_streams() noexcept;

// The first executable (not a directory) named name along the entries of search_path that counts
// takes (every one where counts is empty), skipping repeated entries; an empty entry means the
// bare name. Empty when none is found.
std::string find_executable(const std::string& name, const std::string& search_path,
                            const std::function<bool(const std::string&)>& counts = {});

}  // namespace olvaro
