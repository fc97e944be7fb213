#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace olvaro {

using Environment = std::map<std::string, std::string>;

// The launcher's own environment, copied at the moment of the call.
Environment current_environment();

// "NAME=value" entries for a process start.
std::vector<std::string> environment_entries(const Environment& env);

// Lexical path normalisation: folds "//", "." and "name/.."; keeps exactly two leading "/".
std::string normalise_path(std::string_view path);

// The child environment made from env: the resource directory and the packaged application's
// variables removed when packaged, PYTHONIOENCODING=utf-8, and the Homebrew directories that
// is_directory accepts put in front of PATH.
Environment child_env_from(Environment env, bool packaged, const std::string& resource_dir,
                           const std::function<bool(const std::string&)>& is_directory);

// The environment every child process of the launcher receives; a new copy each call.
Environment _child_env();

}  // namespace olvaro
