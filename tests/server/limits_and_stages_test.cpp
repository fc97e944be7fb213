// What the web service client hands on: the time limit of each request, and the stage texts of a
// download and installation, each reported before its work begins.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/setup_script.h"
#include "server/api.h"
#include "server/checks.h"
#include "server/http.h"
#include "service_fixture.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::canned;

// Records what the HTTP client and the setup script run are handed while it lives.
class LimitRecorder {
 public:
  LimitRecorder() {
    on_http_request = [this](const HttpRequest& request) {
      requests.push_back({request.path, request.limit});
    };
    on_setup_script_run = [this](std::chrono::milliseconds limit) {
      script_limits.push_back(limit);
    };
  }
  ~LimitRecorder() {
    on_http_request = nullptr;
    on_setup_script_run = nullptr;
  }

  struct Sent {
    std::string path;
    std::chrono::milliseconds limit;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> requests;
  std::vector<std::chrono::milliseconds> script_limits;
};

void PrintTo(const LimitRecorder::Sent& sent, std::ostream* out) {
  *out << sent.path << " " << sent.limit.count() << " ms";
}

class ServerLimits : public test::ServiceTest {};

TEST_F(ServerLimits, EachRequestCarriesItsOwnTimeLimit) {
  struct Case {
    const char* name;
    std::function<void()> call;
    LimitRecorder::Sent sent;
  };
  const std::vector<Case> cases{
      {"login", [] { api_login(test::EMAIL, test::PASSWORD); }, {"/api/desktop/login", 15s}},
      {"download",
       [] { download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {}); },
       {"/api/download/my", 60s}},
      {"update check", [] { check_for_update(); }, {"/api/desktop/version", 3s}},
      {"announcement check", [] { check_announcement(); }, {"/api/desktop/announcement", 3s}},
  };
  for (const Case& c : cases) {
    LimitRecorder recorder;
    c.call();
    EXPECT_EQ(recorder.requests, std::vector<LimitRecorder::Sent>{c.sent}) << c.name;
  }
}

// At each report, what is on disk already: the stage's text must come before its work.
struct Snapshot {
  std::string text;
  bool app_dir = false;
  bool archive_whole = false;
  bool unpacked = false;
  bool script_ran = false;
  bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* out) {
  *out << "\"" << s.text << "\" app_dir=" << s.app_dir << " archive=" << s.archive_whole
       << " unpacked=" << s.unpacked << " script_ran=" << s.script_ran;
}

TEST_F(ServerLimits, StagesAreReportedInOrderEachBeforeItsWork) {
  const std::string package = test::make_zip(
      {{"setup.sh", "echo gelaufen > ran.txt\n"}, {"olvaro_voice.py", "print('hallo')\n"}});
  service->set_answer("/api/download/my", canned(200, package));
  const auto snapshot = [&](const std::string& text) {
    std::error_code ignored;
    const fs::path archive = APP_DIR / "olvaro_setup.zip";
    return Snapshot{text, fs::exists(APP_DIR),
                    fs::exists(archive, ignored) && test::read_file(archive) == package,
                    fs::exists(INSTALL_DIR / "olvaro_voice.py"),
                    fs::exists(INSTALL_DIR / "ran.txt")};
  };
  std::vector<Snapshot> seen;
  LimitRecorder recorder;
  api_download_and_install(test::TOKEN, test::DEVICE_SESSION,
                           [&](const std::string& text) { seen.push_back(snapshot(text)); });

  EXPECT_EQ(seen, (std::vector<Snapshot>{
                      {test::texts::DOWNLOADING, false, false, false, false},
                      {test::texts::UNPACKING, true, true, false, false},
                      {test::texts::INSTALLING_PACKAGES, true, true, true, false},
                  }));
  EXPECT_TRUE(fs::exists(INSTALL_DIR / "ran.txt"));
  EXPECT_TRUE(is_already_installed());
  EXPECT_EQ(recorder.script_limits, std::vector<std::chrono::milliseconds>{900s});
}

}  // namespace
}  // namespace olvaro
