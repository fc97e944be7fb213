// The move offer: where the launcher runs from, through the stand-in of the system's answer, and
// what becomes of it when the offer is taken or declined.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_place_stand_in.h"
#include "product_start/app_move.h"

#include "german_text.h"
#include "process/spawn.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_script;

// Where the launcher runs from, as a folder under the test's home.
struct PlaceCase {
  const char* name;
  const char* bundle;  // under the home
  bool read_only;
  bool translocated;
  bool offered;
  const char* why = "";  // what the offer says of the place
};

void PrintTo(const PlaceCase& row, std::ostream* out) {
  *out << row.name;
}

const PlaceCase PLACE_CASES[] = {
    {"ReadOnlyVolume", "Volumes/GetOlvaro/GetOlvaro.app", true, false, true,
     "|GetOlvaro läuft gerade von einem schreibgeschützten Laufwerk, etwa dem geöffneten "
     "Disk-Image."},
    {"Translocated", "T/AppTranslocation/4F1C2B7E/d/GetOlvaro.app", true, true, true,
     "|macOS startet GetOlvaro gerade von einem vorübergehenden, schreibgeschützten Ort"},
    {"Applications", "Applications-of-the-Mac/GetOlvaro.app", false, false, false},
    {"HomeApplications", "Applications/GetOlvaro.app", false, false, false},
};

class AppMove : public test::TempHome, public ::testing::WithParamInterface<PlaceCase> {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    bundle = home / GetParam().bundle;
    // A small bundle: the program, a framework's link as a signed bundle holds it, a resource.
    write_script(bundle / "Contents/MacOS/GetOlvaro", "#!/bin/sh\n");
    write_file(bundle / "Contents/Frameworks/QtCore.framework/Versions/A/QtCore", "core");
    fs::create_directory_symlink("A",
                                 bundle / "Contents/Frameworks/QtCore.framework/Versions/Current");
    write_file(bundle / "Contents/Resources/orb_001.png", "png");
    applications = home / "Applications-target";
    test::use_app_place({bundle, GetParam().read_only, GetParam().translocated, applications});
  }

  // Runs the offer with answer as the user's word.
  bool offer(bool answer) {
    return offer_to_move(
        [&](const std::string& title, const std::string& text) {
          questions.push_back(title + "|" + text);
          return answer;
        },
        [&](const fs::path& app) { started.push_back(app); },
        [&](const std::string& title, const std::string& text) {
          errors.push_back(title + "|" + text);
        });
  }

  fs::path target() const { return applications / "GetOlvaro.app"; }

  fs::path bundle;
  fs::path applications;
  std::vector<std::string> questions;
  std::vector<fs::path> started;
  std::vector<std::string> errors;
};

const std::string TITLE = "GetOlvaro in den Ordner „Programme“ bewegen?";

TEST_P(AppMove, AcceptedCopiesTheBundleStartsTheCopyAndThisOneEnds) {
  write_file(target() / "Contents/MacOS/GetOlvaro", "an earlier version");
  EXPECT_EQ(offer(true), GetParam().offered);
  if (!GetParam().offered) {
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(read_file(target() / "Contents/MacOS/GetOlvaro"), "an earlier version");
    return;
  }
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].starts_with(TITLE + GetParam().why)) << questions[0];
  EXPECT_TRUE(questions[0].ends_with("\n\nSoll GetOlvaro jetzt nach \xE2\x80\x9E" +
                                     target().string() +
                                     "\xE2\x80\x9C kopiert und von dort gestartet werden?"))
      << questions[0];
  EXPECT_EQ(started, std::vector<fs::path>{target()});
  EXPECT_EQ(read_file(target() / "Contents/MacOS/GetOlvaro"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(target() / "Contents/MacOS/GetOlvaro").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  const fs::path current = target() / "Contents/Frameworks/QtCore.framework/Versions/Current";
  EXPECT_TRUE(fs::is_symlink(current));
  EXPECT_EQ(fs::read_symlink(current), "A");
  EXPECT_EQ(read_file(target() / "Contents/Resources/orb_001.png"), "png");
  EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1)
      << "a temporary copy is left beside it";
  EXPECT_TRUE(errors.empty());
}

TEST_P(AppMove, DeclinedGoesOnAsBefore) {
  EXPECT_FALSE(offer(false));
  EXPECT_EQ(questions.size(), GetParam().offered ? 1u : 0u);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(applications));
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, AppMove, ::testing::ValuesIn(PLACE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

class AppMoveFails : public AppMove {};

TEST_P(AppMoveFails, ACopyThatCannotBeMadeIsShownAndTheLauncherGoesOn) {
  write_file(applications, "a file where the folder belongs");
  EXPECT_FALSE(offer(true));
  EXPECT_TRUE(started.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("GetOlvaro - Fehler|GetOlvaro konnte nicht nach \xE2\x80\x9E" +
                                    target().string() + "\xE2\x80\x9C kopiert"))
      << errors[0];
  EXPECT_TRUE(
      errors[0].ends_with("\n\n" + applications.string() + ": kein Ordner (ENOTDIR, Fehler 20)"))
      << errors[0];
  EXPECT_EQ(test::misspelt_word(errors[0]), "") << errors[0];
  EXPECT_EQ(read_file(applications), "a file where the folder belongs");
}

TEST_P(AppMoveFails, ACopyThatCannotBeStartedIsShownAndTheLauncherGoesOn) {
  EXPECT_FALSE(
      offer_to_move([](const std::string&, const std::string&) { return true; },
                    [](const fs::path&) { throw ProcessError("GetOlvaro.app startet nicht"); },
                    [&](const std::string& title, const std::string& text) {
                      errors.push_back(title + "|" + text);
                    }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].ends_with("\n\nGetOlvaro.app startet nicht")) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Places, AppMoveFails, ::testing::Values(PLACE_CASES[0]),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TranslocationPath, AsTheSystemMountsIt) {
  const std::pair<const char*, bool> cases[] = {
      {"/private/var/folders/x7/q2/T/AppTranslocation/6A4F1C2B-7E5D/d/GetOlvaro.app", true},
      {"/private/var/folders/x7/q2/T/AppTranslocation/6A4F1C2B-7E5D/GetOlvaro.app", false},
      {"/private/var/folders/x7/q2/T/AppTranslocation/d/GetOlvaro.app", false},
      {"/Volumes/GetOlvaro/GetOlvaro.app", false},
      {"/Users/demo/Downloads/AppTranslocation/x/d/Ordner", false},
  };
  for (const auto& [path, translocated] : cases) {
    EXPECT_EQ(is_translocation_path(path), translocated) << path;
  }
}

}  // namespace
}  // namespace olvaro
