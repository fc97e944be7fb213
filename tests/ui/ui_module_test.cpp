#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <string>
#include <vector>

#include "ui/ui_module.h"
#include "ui_support.h"

namespace olvaro {
namespace {

// The top-level windows that exist, shown or not.
std::size_t top_level_count() {
  return static_cast<std::size_t>(QApplication::topLevelWidgets().size());
}

TEST(UiModule, TheDeclinedUpdateQuestionHoldsVersionAndChangelogUnchanged) {
  struct Case {
    const char* name;
    std::string changelog;
    std::string text;
  };
  const std::string opening = "Es ist eine neue GetOlvaro-Version verfuegbar (2026-10-01).";
  const std::vector<Case> cases{
      {"two lines", "Neue Stimme\nSchneller",
       opening + "\n\nNeue Stimme\nSchneller\n\nJetzt aktualisieren?"},
      {"empty", "", opening + "\n\n\n\nJetzt aktualisieren?"},
      {"white space kept", "  Zeile \n", opening + "\n\n  Zeile \n\n\nJetzt aktualisieren?"},
  };
  for (const Case& c : cases) {
    const std::size_t windows = top_level_count();
    test::DialogAnswerer answerer(QMessageBox::No);
    EXPECT_FALSE(olvaro_ui_module()->offer_update({"tok", "dev"}, "2026-10-01", c.changelog))
        << c.name;
    ASSERT_EQ(answerer.seen.size(), 1u) << c.name;
    EXPECT_EQ(answerer.seen[0].title, "GetOlvaro - Update verfuegbar") << c.name;
    EXPECT_EQ(answerer.seen[0].text.toStdString(), c.text) << c.name;
    EXPECT_TRUE(answerer.seen[0].over_hidden_window) << c.name;
    EXPECT_EQ(top_level_count(), windows) << c.name << ": the hidden window is gone";
  }
}

TEST(UiModule, TheAnnouncementStandsOverAHiddenWindowThatGoesWithIt) {
  const std::size_t windows = top_level_count();
  test::DialogAnswerer answerer;
  olvaro_ui_module()->show_announcement("Neu bei Olvaro", "Zeile 1\n\nZeile 2");
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0].title, "Neu bei Olvaro");
  EXPECT_EQ(answerer.seen[0].text, "Zeile 1\n\nZeile 2");
  EXPECT_TRUE(answerer.seen[0].over_hidden_window);
  EXPECT_EQ(top_level_count(), windows);
}

}  // namespace
}  // namespace olvaro
