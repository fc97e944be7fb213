#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devservice/service.h"
#include "program.h"
#include "service_fixture.h"
#include "temp_home.h"
#include "x_session.h"

namespace olvaro::test {

// The real program in a test of its own: a temporary HOME with a private runtime folder, a
// folder of fake programs put first on its PATH (each test writes its python3 there), the
// package folder that the stand-in service serves zipped, the service with the customer's account,
// and the program's process.
class ProgramFixture : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;  // kills a program still running and stops the service

  // Writes the package's setup.sh and its two start scripts.
  void write_package(const std::string& setup_sh, const std::string& morgen,
                     const std::string& voice);
  // (Re)starts the stand-in service with config and the package as package_dir holds it now;
  // the service's address.
  std::string serve();
  // The stored session of the first account and a finished installation, as after an earlier
  // first start.
  void install_earlier();

  // HOME, PATH (fake_bin first), OLVARO_SERVER (the service's address unless server is given),
  // XDG_RUNTIME_DIR; with x, its display.
  std::vector<std::string> program_env(const XSession* x = nullptr,
                                       const std::optional<std::string>& server = std::nullopt,
                                       const std::optional<std::string>& path = std::nullopt) const;
  // Starts program with exactly env; its pid is child.
  void start_launcher(std::vector<std::string> env, const ProgramStart& how = {});
  // The program's exit status once it has ended by itself within limit; -1, and killed, when it
  // still ran.
  int wait_for_end(std::chrono::seconds limit = std::chrono::seconds(60));
  // Starts program with exactly env, calls drive while it runs, and waits up to limit for its
  // end: its exit status, or nothing when it still ran and was killed.
  std::optional<int> run_to_end(std::vector<std::string> env,
                                const std::function<void()>& drive = {},
                                const ProgramStart& how = {},
                                std::chrono::seconds limit = std::chrono::seconds(120));
  // Kills the program if it was started and not yet waited for.
  void kill_program();

  // Waits until no product of an earlier start runs any more; whether none did within a minute.
  static bool earlier_product_ended();

  std::vector<std::string> request_paths() const;
  // The file's lines; none when it is missing.
  static std::vector<std::string> lines_of(const std::filesystem::path& file);
  // The file's content once it is expected, or as it is after 20 s.
  static std::string eventually_read(const std::filesystem::path& path,
                                     const std::string& expected);

  std::string program = OLVARO_LAUNCHER;
  std::filesystem::path fake_bin;
  std::filesystem::path package_dir;
  devservice::Config config;
  std::unique_ptr<devservice::Service> service;
  pid_t child = -1;
};

}  // namespace olvaro::test
