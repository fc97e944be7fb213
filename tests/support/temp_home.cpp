#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "state/app_dir.h"

namespace olvaro::test {
namespace {

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

void TempHome::SetUp() {
  saved_home_ = get_env("HOME");
  saved_server_ = get_env("OLVARO_SERVER");
  saved_path_ = get_env("PATH");
  std::random_device random;
  home = std::filesystem::temp_directory_path() /
         ("olvaro-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(home);
  set_env("HOME", home.string());
  init_module_constants();
}

void TempHome::TearDown() {
  set_env("HOME", saved_home_);
  set_env("OLVARO_SERVER", saved_server_);
  set_env("PATH", saved_path_);
  std::error_code ec;
  std::filesystem::permissions(home, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(home, ec);
  init_module_constants();
}

void TempHome::use_server(const std::optional<std::string>& server) {
  set_env("OLVARO_SERVER", server);
  init_module_constants();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& content) {
  write_file(path, content);
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  return path;
}

}  // namespace olvaro::test
