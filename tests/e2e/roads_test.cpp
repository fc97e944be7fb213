// The real program against the stand-in web service, on every road from start to running product.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "closed_port.h"
#include "devservice/service.h"
#include "program_fixture.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using devservice::CannedAnswer;
using test::read_file;
using test::write_file;
using test::write_script;
using namespace std::chrono_literals;

using namespace test::account;
// A device session with characters that a query must escape.
constexpr const char* DEVICE_SESSION = "ds/\xC3\xA4+2";

constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
echo "PATH=$PATH TCL_LIBRARY=${TCL_LIBRARY-unset} PYTHONHOME=${PYTHONHOME-unset}" > "$HOME/python_env"
echo "$(basename "$1") in $(pwd)" >> "$HOME/python_calls"
)SH";

constexpr const char* SETUP_SH = R"SH(#!/bin/bash
echo "noninteractive=$OLVARO_NONINTERACTIVE" > setup_ran
sleep "${SETUP_SLEEP:-0}"
echo done > setup_finished
)SH";

struct LaunchResult {
  int status = -1;  // the exit status, -1 when the program did not end by itself
  bool exited() const { return status >= 0; }
};

class Roads : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    write_package(SETUP_SH, "print('Guten Morgen')\n", "print('Hallo')\n");
    write_script(fake_bin / "python3", FAKE_PYTHON);
    config.accounts.front().device_session = DEVICE_SESSION;
    config.version = "2026-09-05";  // the version this launcher knows: no update
    config.changelog = "Neu: schnellere Einrichtung.";
  }

  // Runs the program with this test's HOME. With x it runs under that X server and drive is
  // called while it runs; without it there is no display at all, so any window or dialog
  // would end the program with an error.
  LaunchResult launch(test::XSession* x, const std::function<void()>& drive = {},
                      std::optional<std::string> server = std::nullopt,
                      std::optional<std::string> path = std::nullopt,
                      std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = program_env(x, server, path);
    for (auto& entry : extra_env) env.push_back(std::move(entry));
    return LaunchResult{run_to_end(std::move(env), drive).value_or(-1)};
  }

  // The product's start scripts as the fake python3 saw them, once both have run (or after a
  // generous wait).
  std::string product_calls(std::size_t expected_lines = 2) {
    std::string calls;
    test::eventually(
        [&] {
          calls = read_file(home / "python_calls");
          return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')) >=
                 expected_lines;
        },
        20s);
    return calls;
  }

  std::string expected_calls(int starts = 1) {
    std::string one = "olvaro_morgen.py in " + INSTALL_DIR.string() + "\nolvaro_voice.py in " +
                      INSTALL_DIR.string() + "\n";
    std::string all;
    for (int i = 0; i < starts; ++i) all += one;
    return all;
  }

  void log_in(test::XSession& x, const std::string& window) {
    x.type(window, EMAIL);
    x.press(window, "Tab");
    x.type(window, PASSWORD);
    x.press(window, "Tab space Return");
  }
};

TEST_F(Roads, FirstStartFromLoginToRunningProduct) {
  serve();
  test::XSession x;
  const LaunchResult run = launch(&x, [&] {
    const auto window = x.wait_for_window("^GetOlvaro$");
    ASSERT_TRUE(window);
    EXPECT_EQ(x.size_of(*window), "900x700");
    log_in(x, *window);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  EXPECT_EQ(_load_session().token, TOKEN);
  EXPECT_EQ(_load_session().device_session, DEVICE_SESSION);
  EXPECT_TRUE(is_already_installed());
  EXPECT_EQ(read_file(INSTALL_DIR / "setup_ran"), "noninteractive=1\n");
  EXPECT_TRUE(fs::exists(APP_DIR / "olvaro_setup.zip"));
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"/api/desktop/login", "/api/download/my"}));
}

TEST_F(Roads, ReturningUserWithNothingToShowStartsTheProductWithoutAWindow) {
  serve();
  install_earlier();
  const LaunchResult run = launch(nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  EXPECT_EQ(request_paths(),
            (std::vector<std::string>{"/api/desktop/version", "/api/desktop/announcement"}));
  const std::string python = (fake_bin / "python3").string();
  const std::string log = read_file(APP_DIR / "launcher_debug.log");
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "_resolve_install_python: exe=" + python);
  std::getline(lines, line);
  EXPECT_EQ(line, "start_olvaro: python_exe=" + python +
                      " morgen=" + (INSTALL_DIR / "olvaro_morgen.py").string() +
                      " exists=True voice=" + (INSTALL_DIR / "olvaro_voice.py").string() +
                      " exists=True");
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("start_olvaro: Popen OK (shell chain), pid=")) << line;
  EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(Roads, ServiceUnreachableStartsTheProductWithoutADialog) {
  install_earlier();
  const LaunchResult run =
      launch(nullptr, {}, "http://127.0.0.1:" + std::to_string(test::closed_port()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
}

TEST_F(Roads, DeclinedUpdateThenAnnouncementShownOnceAndRemembered) {
  config.version = "2026-09-06";
  config.announcement = {{"id", "ankuendigung-7"}, {"title", "Neu bei Olvaro"}, {"body", "Text"}};
  serve();
  install_earlier();
  test::XSession x;

  LaunchResult run = launch(&x, [&] {
    const auto question = x.wait_for_window("^GetOlvaro - Update verfuegbar$");
    ASSERT_TRUE(question);
    x.press(*question, "Escape");
    const auto announcement = x.wait_for_window("^Neu bei Olvaro$");
    ASSERT_TRUE(announcement);
    x.press(*announcement, "Return");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  EXPECT_EQ(read_file(SEEN_ANNOUNCEMENT_FILE), "ankuendigung-7");

  // The next start offers the update again but not the announcement: declining it is enough.
  ASSERT_TRUE(earlier_product_ended());
  run = launch(&x, [&] {
    const auto question = x.wait_for_window("^GetOlvaro - Update verfuegbar$");
    ASSERT_TRUE(question);
    x.press(*question, "Escape");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(4), expected_calls(2));
}

// What stands at the install marker when an update is accepted: the earlier installation's marker,
// or a named pipe, which counts as an installation too. The update installs again with no
// announcement at this start, writes a fresh marker over what stood there, and the launcher ends.
enum class AtTheMarker { earlier_marker, named_pipe };

std::string name_of(AtTheMarker at) {
  return at == AtTheMarker::named_pipe ? "NamedPipe" : "EarlierMarker";
}

void PrintTo(AtTheMarker at, std::ostream* out) {
  *out << name_of(at);
}

class AcceptedUpdate : public Roads, public testing::WithParamInterface<AtTheMarker> {};

TEST_P(AcceptedUpdate, ReinstallsWithoutAnnouncementAndWritesAFreshMarker) {
  config.version = "2026-10-01";
  config.announcement = {{"id", "a"}, {"title", "Neu bei Olvaro"}};
  serve();
  install_earlier();
  if (GetParam() == AtTheMarker::named_pipe) {
    fs::remove(install_marker_path());
    ASSERT_EQ(::mkfifo(install_marker_path().c_str(), 0600), 0) << std::strerror(errno);
  }
  test::XSession x;
  const LaunchResult run = launch(&x, [&] {
    const auto question = x.wait_for_window("^GetOlvaro - Update verfuegbar$");
    ASSERT_TRUE(question);
    x.press(*question, "Return");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(install_marker_path())));
  EXPECT_NE(read_file(install_marker_path()), "2026-01-01T00:00:00");
  EXPECT_TRUE(fs::exists(INSTALL_DIR / "setup_finished"));
  EXPECT_EQ(request_paths(),
            (std::vector<std::string>{"/api/desktop/version", "/api/download/my"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, AcceptedUpdate,
                         testing::Values(AtTheMarker::earlier_marker, AtTheMarker::named_pipe),
                         [](const auto& row) { return name_of(row.param); });

TEST_F(Roads, UnfinishedInstallationGoesStraightToTheSetupView) {
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  const LaunchResult run =
      launch(nullptr, {}, std::nullopt, std::nullopt, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  EXPECT_TRUE(is_already_installed());
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"/api/download/my"}));
}

// Only the launcher writes the install marker: an archive that holds one, with a setup.sh that
// fails, leaves none, and the next start installs everything again.
TEST_F(Roads, FailedSetupFromAnArchiveHoldingTheMarkerIsRunAgainAtTheNextStart) {
  write_file(package_dir / ".setup_complete", "2020-02-02T02:02:02");
  write_script(package_dir / "setup.sh", "#!/bin/bash\necho kaputt >&2\nexit 1\n");
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  test::XSession x;
  LaunchResult run = launch(&x, [&] {
    const auto dialog = x.wait_for_window("^GetOlvaro - Fehler$");
    ASSERT_TRUE(dialog) << "no error dialog";
    EXPECT_FALSE(is_already_installed());
    x.press(*dialog, "Return");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(is_already_installed());
  EXPECT_FALSE(fs::exists(home / "python_calls"));

  write_script(package_dir / "setup.sh", SETUP_SH);
  serve();
  run = launch(nullptr, {}, std::nullopt, std::nullopt, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"/api/download/my"}));
  EXPECT_TRUE(fs::exists(INSTALL_DIR / "setup_finished"));
  EXPECT_NE(read_file(install_marker_path()), "2020-02-02T02:02:02");
  EXPECT_EQ(product_calls(), expected_calls());
}

TEST_F(Roads, ExpiredSessionLeadsBackToTheLoginViewAndANewLoginInstalls) {
  serve();
  _save_session(TOKEN, "expired");
  test::XSession x;
  const LaunchResult run = launch(&x, [&] {
    ASSERT_TRUE(test::eventually([&] { return !fs::exists(SESSION_FILE); }, 30s));
    const auto dialog = x.wait_for_window_sized("^GetOlvaro$", "460x250", true);
    ASSERT_TRUE(dialog);
    x.press(*dialog, "Return");
    const auto login = x.wait_for_window_sized("^GetOlvaro$", "900x700", false);
    ASSERT_TRUE(login);
    log_in(x, *login);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  EXPECT_EQ(_load_session().device_session, DEVICE_SESSION);
}

TEST_F(Roads, NoPythonShowsTheDialogAndStartsNothing) {
  serve();
  install_earlier();
  fs::create_directories(home / "empty-bin");
  test::XSession x;
  const LaunchResult run = launch(
      &x,
      [&] {
        const auto dialog = x.wait_for_window("^GetOlvaro$");
        ASSERT_TRUE(dialog);
        x.press(*dialog, "Return");
      },
      std::nullopt, (home / "empty-bin").string());
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(home / "python_calls"));
  EXPECT_FALSE(fs::exists(APP_DIR / "olvaro_stderr.log"));
  EXPECT_NE(read_file(APP_DIR / "launcher_debug.log")
                .find("start_olvaro: kein gueltiges Python3 gefunden, breche mit Fehlermeldung ab"),
            std::string::npos);
}

TEST_F(Roads, ClosingTheWindowDuringTheDownloadEndsTheLauncherAtOnce) {
  serve();
  CannedAnswer slow;
  slow.body = config.package;
  slow.content_type = "application/zip";
  slow.behaviour = CannedAnswer::Behaviour::drip;
  slow.interval = 200ms;
  service->set_answer("/api/download/my", slow);
  _save_session(TOKEN, DEVICE_SESSION);
  test::XSession x;
  const LaunchResult run = launch(&x, [&] {
    const auto window = x.wait_for_window("^GetOlvaro$");
    ASSERT_TRUE(window);
    // Closed once the download is under way.
    ASSERT_TRUE(test::eventually([&] {
      const auto paths = request_paths();
      return std::find(paths.begin(), paths.end(), "/api/download/my") != paths.end();
    }));
    x.close(*window);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(is_already_installed());
  EXPECT_FALSE(fs::exists(home / "python_calls"));
  EXPECT_TRUE(_load_session().present());
}

TEST_F(Roads, ClosingTheWindowDuringTheSetupScriptLeavesTheScriptRunning) {
  serve();
  _save_session(TOKEN, DEVICE_SESSION);
  test::XSession x;
  const LaunchResult run = launch(
      &x,
      [&] {
        const auto window = x.wait_for_window("^GetOlvaro$");
        ASSERT_TRUE(window);
        EXPECT_TRUE(test::eventually([&] { return fs::exists(INSTALL_DIR / "setup_ran"); }, 30s));
        x.close(*window);
      },
      std::nullopt, std::nullopt, {"SETUP_SLEEP=2"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(INSTALL_DIR / "setup_finished"));
  EXPECT_FALSE(is_already_installed());
  // Nobody stopped the script: it finishes on its own.
  EXPECT_TRUE(test::eventually([&] { return fs::exists(INSTALL_DIR / "setup_finished"); }, 20s));
  EXPECT_FALSE(is_already_installed());
}

// The program laid out as in the macOS bundle: X.app/Contents/{MacOS,PlugIns,Resources}.
class PackagedRoads : public Roads {
 protected:
  void SetUp() override {
    Roads::SetUp();
    const fs::path build = fs::path(OLVARO_LAUNCHER).parent_path();
    contents = home / "GetOlvaro.app" / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(contents / "PlugIns");
    fs::create_directories(contents / "Resources");
    fs::copy_file(OLVARO_LAUNCHER, contents / "MacOS" / "GetOlvaro");
    fs::copy_file(build / "libolvaro_ui.so", contents / "PlugIns" / "libolvaro_ui.so");
    program = (contents / "MacOS" / "GetOlvaro").string();
  }

  void place_orb_frames(const fs::path& folder) {
    const fs::path build = fs::path(OLVARO_LAUNCHER).parent_path();
    for (const auto& entry : fs::directory_iterator(build)) {
      if (entry.path().filename().string().starts_with("orb_")) {
        fs::copy_file(entry.path(), folder / entry.path().filename());
      }
    }
  }

  // Colours in the hero panel of the login view, which is closed afterwards.
  int hero_panel_colours() {
    serve();
    test::XSession x;
    int colours = -1;
    const LaunchResult run = launch(&x, [&] {
      const auto window = x.wait_for_window_sized("^GetOlvaro$", "900x700", false);
      ASSERT_TRUE(window);
      // Counted once the window is drawn: the form beside the panel shows its many colours.
      ASSERT_TRUE(test::eventually([&] { return x.colours_in(*window, "560x700+340+0") > 1; }));
      colours = x.colours_in(*window, "340x700+0+0");
      x.close(*window);
    });
    EXPECT_EQ(run.status, 0);
    return colours;
  }

  fs::path contents;
};

TEST_F(PackagedRoads, ChildProcessesLoseTheBundlesTraces) {
  serve();
  install_earlier();
  const std::string resources = (contents / "Resources").string();
  const std::string path =
      fake_bin.string() + ":" + resources + "/:/usr/bin:" + resources + ":/bin";
  const LaunchResult run = launch(nullptr, {}, std::nullopt, path,
                                  {"TCL_LIBRARY=/bundle/tcl", "PYTHONHOME=/bundle/python"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(product_calls(), expected_calls());
  // "/opt/homebrew/bin" is tested first and "/usr/local/bin" put in front of it.
  std::string child_path = fake_bin.string() + ":/usr/bin:/bin";
  if (fs::is_directory("/opt/homebrew/bin")) child_path = "/opt/homebrew/bin:" + child_path;
  if (fs::is_directory("/usr/local/bin")) child_path = "/usr/local/bin:" + child_path;
  EXPECT_EQ(read_file(home / "python_env"),
            "PATH=" + child_path + " TCL_LIBRARY=unset PYTHONHOME=unset\n");
}

TEST_F(PackagedRoads, ImagesComeFromTheBundlesResources) {
  place_orb_frames(contents / "Resources");
  EXPECT_GT(hero_panel_colours(), 100) << "the orb plays from Contents/Resources";
}

TEST_F(PackagedRoads, ImagesBesideTheProgramAreNotUsedInTheBundle) {
  place_orb_frames(contents / "MacOS");
  EXPECT_EQ(hero_panel_colours(), 1) << "a plain dark hero panel";
}

}  // namespace
}  // namespace olvaro