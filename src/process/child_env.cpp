#include "process/child_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "state/resources.h"

extern char** environ;

namespace olvaro {
namespace {

constexpr std::array PACKAGED_VARIABLES{"_MEIPASS2", "TCL_LIBRARY", "TK_LIBRARY", "TIX_LIBRARY",
                                        "PYTHONHOME"};
constexpr std::array HOMEBREW_DIRECTORIES{"/opt/homebrew/bin", "/usr/local/bin"};

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

bool is_existing_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Environment current_environment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

std::vector<std::string> environment_entries(const Environment& env) {
  std::vector<std::string> entries;
  entries.reserve(env.size());
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

std::string normalise_path(std::string_view path) {
  if (path.empty()) return ".";
  std::string prefix;
  if (path.starts_with('/'))
    prefix = (path.starts_with("//") && !path.starts_with("///")) ? "//" : "/";
  std::vector<std::string> kept;
  for (std::string& part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part != ".." || (prefix.empty() && (kept.empty() || kept.back() == ".."))) {
      kept.push_back(std::move(part));
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  std::string normalised = prefix + join(kept, "/");
  return normalised.empty() ? "." : normalised;
}

Environment child_env_from(Environment env, bool packaged, const std::string& resource_dir,
                           const std::function<bool(const std::string&)>& is_directory) {
  if (packaged) {
    const std::string resources = normalise_path(resource_dir);
    std::vector<std::string> kept;
    for (std::string& entry : split(env["PATH"], ':')) {
      if (normalise_path(entry) != resources) kept.push_back(std::move(entry));
    }
    env["PATH"] = join(kept, ":");
    for (const char* name : PACKAGED_VARIABLES) env.erase(name);
  }
  env["PYTHONIOENCODING"] = "utf-8";
  for (const char* directory : HOMEBREW_DIRECTORIES) {
    if (!is_directory(directory)) continue;
    const auto path = env.find("PATH");
    const std::string current = path == env.end() ? std::string() : path->second;
    const auto entries = split(current, ':');
    if (std::find(entries.begin(), entries.end(), directory) != entries.end()) continue;
    env["PATH"] = std::string(directory) + ":" + current;
  }
  return env;
}

Environment _child_env() {
  const ResourceLocation& location = resource_location();
  return child_env_from(current_environment(), location.packaged, location.directory.string(),
                        is_existing_directory);
}

}  // namespace olvaro
