// The stage texts of a download and installation, each reported before its work begins; a failed
// download installs nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "setup/download_and_install.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/launcher_error.h"
#include "texts.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::canned;

class DownloadStages : public test::ServiceTest {};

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

TEST_F(DownloadStages, AreReportedInOrderEachBeforeItsWork) {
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
  api_download_and_install(test::TOKEN, test::DEVICE_SESSION,
                           [&](const std::string& text) { seen.push_back(snapshot(text)); });

  EXPECT_EQ(seen, (std::vector<Snapshot>{
                      {test::texts::DOWNLOADING, false, false, false, false},
                      {test::texts::UNPACKING, true, true, false, false},
                      {test::texts::INSTALLING_PACKAGES, true, true, true, false},
                  }));
  EXPECT_TRUE(fs::exists(INSTALL_DIR / "ran.txt"));
  EXPECT_TRUE(is_already_installed());
}

TEST_F(DownloadStages, AFailedDownloadInstallsNothing) {
  service->set_answer("/api/download/my", canned(401, ""));
  std::vector<std::string> stages;
  EXPECT_THROW(api_download_and_install(test::TOKEN, test::DEVICE_SESSION,
                                        [&](const std::string& text) { stages.push_back(text); }),
               LauncherError);
  EXPECT_EQ(stages, std::vector<std::string>{test::texts::DOWNLOADING});
  EXPECT_FALSE(fs::exists(APP_DIR));
}

}  // namespace
}  // namespace olvaro
