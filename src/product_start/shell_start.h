#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process/spawn.h"
#include "state/descriptor.h"

namespace olvaro {

// Everything the product's shell is started with.
struct ShellStart {
  std::string command;
  std::filesystem::path working_dir;
  std::filesystem::path log;
  std::vector<std::string> env;  // "NAME=value", the shell's whole environment
};

// Opens the product output log for writing, created or emptied; throws std::system_error.
Descriptor open_product_log(const std::filesystem::path& log);

// Starts /bin/sh -c start.command in start.working_dir with start.env, standard input from the
// null device, both streams on log and no other descriptors, leading a session of its own; gives
// its pid. Throws ProcessError or std::system_error.
pid_t start_shell(const ShellStart& start, int log);

// Writes start into a new file that only its owner can read, in the temporary directory, and
// gives the file's path; throws std::system_error.
std::filesystem::path write_start_file(const ShellStart& start);

// Takes the start file at file: read without following a link, and only when it is a regular file
// of the user's own, readable and writable by the user alone, named as write_start_file names its
// files and holding a whole start; then removed. Anything else is left as it is and throws
// ProcessError.
ShellStart take_start_file(const std::filesystem::path& file);

// The launch of an app was asked for, but not reported in time: the app may still start.
class LaunchNotReported : public ProcessError {
 public:
  using ProcessError::ProcessError;
};

// Starts the product app with arguments and gives its pid; throws ProcessError.
using AppOpener = std::function<pid_t(const std::vector<std::string>& arguments)>;

// Hands start to the product app: writes the start file and lets open start the app with the
// file's path as its one argument. Gives the pid open gives. When open fails, the file is removed;
// when it throws LaunchNotReported, the file stays for the app, which may still come and take it.
pid_t hand_to_product_app(const ShellStart& start, const AppOpener& open);

}  // namespace olvaro
