// The installation cut short: the real program killed at each stage, then started again; a
// download that breaks off in the middle, run in-process. Afterwards the files on disk
// name the road the next start takes, and an install marker always means a finished setup script.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "devservice/service.h"
#include "program_fixture.h"
#include "server/http.h"
#include "setup/download_and_install.h"
#include "special_file.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "state/session.h"
#include "temp_home.h"
#include "temporary_files.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using devservice::CannedAnswer;
using test::read_file;
using test::write_file;
using test::write_script;
using namespace std::chrono_literals;

using namespace test::account;

constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
echo "run $OLVARO_RUN: $(basename "$1") in $(pwd)" >> "$HOME/python_calls"
)SH";

// Tells that it started; with SETUP_HOLD set it waits until that file exists (or its own folder
// is gone); tells that it finished as its very last step.
constexpr const char* SETUP_SH = R"SH(#!/bin/bash
echo started > setup_started
while [ -n "$SETUP_HOLD" ] && [ ! -e "$SETUP_HOLD" ] && [ -e setup_started ]; do sleep 0.02; done
echo finished > setup_finished
)SH";

bool on_disk(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// Watches the install directory while it lives: true once the marker was seen without the
// setup script's last file.
class MarkerWatch {
 public:
  MarkerWatch() : thread_([this] { run(); }) {}
  ~MarkerWatch() {
    stop_ = true;
    thread_.join();
  }
  bool violated() const { return violated_; }

 private:
  void run() {
    while (!stop_) {
      // The marker first: the script's file is written before it and never removed meanwhile.
      if (on_disk(install_marker_path()) && !on_disk(INSTALL_DIR / "setup_finished")) {
        violated_ = true;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  std::atomic<bool> stop_ = false;
  std::atomic<bool> violated_ = false;
  std::thread thread_;
};

// The program with a stored session and no installation, started without a display: the
// unfinished-installation road draws its setup view offscreen.
class KilledLauncher : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    write_package(SETUP_SH, "print('Guten Morgen')\n", "print('Hallo')\n");
    write_script(fake_bin / "python3", FAKE_PYTHON);
    config.version = "2026-09-05";  // the version this launcher knows: no update
    _save_session(TOKEN, DEVICE_SESSION);
    watch = std::make_unique<MarkerWatch>();
  }

  void TearDown() override {
    kill_program();
    EXPECT_FALSE(watch->violated()) << "the install marker existed before setup.sh had finished";
    watch.reset();
    ProgramFixture::TearDown();
  }

  // Starts the program as start number run.
  void start(int run, std::vector<std::string> extra_env = {}, const test::ProgramStart& how = {}) {
    std::vector<std::string> env = program_env();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("OLVARO_RUN=" + std::to_string(run));
    for (auto& entry : extra_env) env.push_back(std::move(entry));
    start_launcher(std::move(env), how);
  }

  // The product's start scripts as the fake python3 saw them in start number run.
  std::string product_calls(int run) const {
    const std::string prefix = "run " + std::to_string(run) + ": ";
    std::string calls;
    test::eventually([&] {
      calls.clear();
      std::istringstream lines(read_file(home / "python_calls"));
      std::string line;
      int count = 0;
      while (std::getline(lines, line)) {
        if (line.starts_with(prefix)) {
          calls += line + "\n";
          ++count;
        }
      }
      return count >= 2;
    });
    return calls;
  }

  std::string expected_calls(int run) const {
    const std::string prefix = "run " + std::to_string(run) + ": ";
    return prefix + "olvaro_morgen.py in " + INSTALL_DIR.string() + "\n" + prefix +
           "olvaro_voice.py in " + INSTALL_DIR.string() + "\n";
  }

  // No marker and a stored session: the next start reinstalls from the download on and starts
  // the product.
  void expect_next_start_reinstalls(int run) {
    EXPECT_FALSE(is_already_installed());
    EXPECT_TRUE(_load_session().present());
    serve();
    start(run);
    EXPECT_EQ(wait_for_end(), 0);
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/api/download/my"});
    EXPECT_TRUE(is_already_installed());
    EXPECT_EQ(read_file(INSTALL_DIR / "setup_finished"), "finished\n");
    EXPECT_EQ(product_calls(run), expected_calls(run));
    EXPECT_EQ(test::temporary_files(APP_DIR), std::vector<fs::path>{}) << "left behind";
  }

  // The marker: the next start is a returning user's, which starts the product without a window.
  void expect_next_start_returns(int run) {
    EXPECT_TRUE(is_already_installed());
    serve();
    start(run);
    EXPECT_EQ(wait_for_end(), 0);
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/api/desktop/version", "/api/desktop/announcement"}));
    EXPECT_EQ(product_calls(run), expected_calls(run));
  }

  std::unique_ptr<MarkerWatch> watch;
};

TEST_F(KilledLauncher, DuringTheDownload) {
  serve();
  CannedAnswer slow;
  slow.body = config.package;
  slow.content_type = "application/zip";
  slow.behaviour = CannedAnswer::Behaviour::drip;
  slow.interval = 50ms;
  service->set_answer("/api/download/my", slow);
  start(1);
  ASSERT_TRUE(test::eventually([&] { return !request_paths().empty(); }));
  kill_program();
  EXPECT_FALSE(on_disk(APP_DIR / "olvaro_setup.zip"));
  EXPECT_FALSE(on_disk(INSTALL_DIR / "olvaro_morgen.py"));
  expect_next_start_reinstalls(2);
}

TEST_F(KilledLauncher, DuringUnpacking) {
  // The program may write no file larger than 1 MiB: the archive (a few kilobytes) is saved, and
  // the unpacking is killed in the middle of an entry of 8 MiB, which comes before setup.sh.
  const std::string payload(8 << 20, 'p');
  write_file(package_dir / "payload.bin", payload);
  serve();
  test::ProgramStart how;
  how.file_size_limit = 1 << 20;
  start(1, {}, how);
  EXPECT_EQ(wait_for_end(), 128 + SIGXFSZ);
  EXPECT_TRUE(on_disk(APP_DIR / "olvaro_setup.zip"));
  EXPECT_TRUE(on_disk(INSTALL_DIR / "olvaro_voice.py"));
  EXPECT_FALSE(on_disk(INSTALL_DIR / "payload.bin")) << "part of an entry under its name";
  EXPECT_FALSE(on_disk(INSTALL_DIR / "setup.sh"));
  EXPECT_FALSE(on_disk(INSTALL_DIR / "setup_started"));

  expect_next_start_reinstalls(2);
  EXPECT_EQ(read_file(INSTALL_DIR / "payload.bin"), payload);
}

// A named pipe where the installation writes is replaced: the launcher installs, starts the
// product and ends.
class PipeInTheWay : public KilledLauncher, public ::testing::WithParamInterface<const char*> {};

TEST_P(PipeInTheWay, IsReplacedAndTheLauncherEnds) {
  const fs::path place = APP_DIR / GetParam();
  write_file(package_dir / "payload.bin", "payload");
  fs::create_directories(INSTALL_DIR);
  ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0) << std::strerror(errno);
  expect_next_start_reinstalls(1);
  EXPECT_EQ(test::type_at(place), fs::file_type::regular);
  EXPECT_EQ(read_file(INSTALL_DIR / "payload.bin"), "payload");
}

// The marker is the third place; a named pipe there counts as an installation, so the program's
// own roads write over it only on an update, the installation's own table has it.
INSTANTIATE_TEST_SUITE_P(Places, PipeInTheWay,
                         ::testing::Values("olvaro/payload.bin", "olvaro_setup.zip"),
                         [](const auto& test_case) {
                           return std::string(test_case.param).find("zip") != std::string::npos
                                      ? std::string("archive")
                                      : std::string("entry");
                         });

TEST_F(KilledLauncher, DuringTheSetupScript) {
  const fs::path release = home / "release-setup";
  serve();
  start(1, {"SETUP_HOLD=" + release.string()});
  ASSERT_TRUE(test::eventually([&] { return on_disk(INSTALL_DIR / "setup_started"); }));
  kill_program();
  EXPECT_FALSE(is_already_installed());

  // The script outlives the launcher and finishes, with nobody left to write the marker.
  write_file(release, "");
  ASSERT_TRUE(test::eventually([&] { return on_disk(INSTALL_DIR / "setup_finished"); }));
  EXPECT_FALSE(is_already_installed());

  fs::remove(INSTALL_DIR / "setup_finished");
  expect_next_start_reinstalls(2);
}

TEST_F(KilledLauncher, RightAfterTheMarker) {
  serve();
  start(1);
  ASSERT_TRUE(test::eventually([&] { return is_already_installed(); }));
  kill_program();
  EXPECT_EQ(read_file(INSTALL_DIR / "setup_finished"), "finished\n");
  expect_next_start_returns(2);
}

// In-process installations against the stand-in service.
class BrokenInstall : public test::TempHome {
 protected:
  static void SetUpTestSuite() { http_global_init(); }

  void SetUp() override {
    TempHome::SetUp();
    config.accounts.push_back({EMAIL, PASSWORD, TOKEN, DEVICE_SESSION, true, ""});
  }

  void TearDown() override {
    if (service) service->stop();
    TempHome::TearDown();
  }

  void serve(const std::string& package) {
    config.package = package;
    service = std::make_unique<devservice::Service>(config);
    service->start();
    use_server(service->address());
  }

  void install() {
    api_download_and_install(TOKEN, DEVICE_SESSION, [](const std::string&) {});
  }

  devservice::Config config;
  std::unique_ptr<devservice::Service> service;
};

TEST_F(BrokenInstall, ConnectionCutInTheBodyLeavesNothingUnpacked) {
  serve(test::make_zip({{"setup.sh", "echo finished > setup_finished\n"},
                        {"olvaro_morgen.py", std::string(64 * 1024, 'x')}}));
  CannedAnswer cut;
  cut.body = config.package;
  cut.content_type = "application/zip";
  cut.behaviour = CannedAnswer::Behaviour::cut;
  service->set_answer("/api/download/my", cut);
  _save_session(TOKEN, DEVICE_SESSION);

  try {
    install();
    FAIL() << "the installation succeeded";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.kind(), TransportError::Kind::interrupted) << error.what();
    EXPECT_NE(std::string(error.what()).find("\nDetails: Server " + SERVER), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(on_disk(APP_DIR / "olvaro_setup.zip"));
  EXPECT_TRUE(!on_disk(INSTALL_DIR) || fs::is_empty(INSTALL_DIR));
  EXPECT_FALSE(is_already_installed());
  EXPECT_TRUE(_load_session().present());
}

}  // namespace
}  // namespace olvaro
