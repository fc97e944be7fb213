#include "state/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace olvaro {
namespace {

constexpr std::string_view TEMPORARY_PREFIX = ".olvaro-";
constexpr std::size_t TEMPORARY_LETTERS = 12;
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view CAPTURE_PREFIXES[] = {".setup_stdout.", ".setup_stderr."};
// mkstemp's six letters and digits, in either case.
constexpr std::size_t CAPTURE_LETTERS = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool follows(std::string_view name, std::string_view prefix, std::size_t letters, bool lower) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + letters) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(), [lower](char c) {
    return lower ? LETTERS.find(c) != std::string_view::npos : is_letter_or_digit(c);
  });
}

bool is_leftover(std::string_view name) {
  if (follows(name, TEMPORARY_PREFIX, TEMPORARY_LETTERS, true)) return true;
  return std::any_of(
      std::begin(CAPTURE_PREFIXES), std::end(CAPTURE_PREFIXES),
      [name](std::string_view prefix) { return follows(name, prefix, CAPTURE_LETTERS, false); });
}

}  // namespace

std::string temporary_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(TEMPORARY_PREFIX);
  for (std::size_t i = 0; i < TEMPORARY_LETTERS; ++i) name += LETTERS[random() % LETTERS.size()];
  return name;
}

std::string capture_template(const std::string& folder, const char* stream) {
  return folder + "/.setup_" + stream + "." + std::string(CAPTURE_LETTERS, 'X');
}

void remove_leftovers(int dir) noexcept {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* folder = ::fdopendir(listed);
  if (!folder) {
    ::close(listed);
    return;
  }
  // Names first, removal after: a folder changed while it is read may be read incompletely.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (is_leftover(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : names) ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace olvaro
