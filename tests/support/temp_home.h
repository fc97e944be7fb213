#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace olvaro::test {

// A fresh temporary HOME for one test: sets HOME (and optionally OLVARO_SERVER), fills the module
// constants from it, and restores the environment and removes the folder afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets OLVARO_SERVER (nothing: unsets it) and fills the module constants again.
  void use_server(const std::optional<std::string>& server);

  std::filesystem::path home;

 private:
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_server_;
  std::optional<std::string> saved_path_;
};

// Sets or unsets an environment variable.
void set_env(const char* name, const std::optional<std::string>& value);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Writes an executable script (mode 0755) and returns its path.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& content);

}  // namespace olvaro::test
