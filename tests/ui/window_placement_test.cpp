#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <vector>

#include "ui/window.h"
#include "ui_support.h"

namespace olvaro {
namespace {

class WindowPlacement : public test::UiTest {};

TEST_F(WindowPlacement, CentringFloorsBothCoordinatesAlsoBelowZero) {
  struct Case {
    QSize screen;
    QSize window;
    QPoint origin;
  };
  for (const Case& c : std::vector<Case>{{{1440, 900}, {900, 700}, {270, 100}},
                                         {{1920, 1080}, {900, 700}, {510, 190}},
                                         {{801, 600}, {900, 700}, {-50, -50}},
                                         {{801, 601}, {460, 250}, {170, 175}},
                                         {{459, 249}, {460, 250}, {-1, -1}}}) {
    EXPECT_EQ(centred_origin(c.screen, c.window), c.origin)
        << c.screen.width() << "x" << c.screen.height();
  }
}

// Runs on each screen that ctest sets up for the offscreen platform.
TEST_F(WindowPlacement, BothViewsStandAtTheCentreOfTheScreen) {
  struct Case {
    QSize screen;
    QPoint login;
    QPoint setup;
  };
  const std::vector<Case> cases{{{1440, 900}, {270, 100}, {490, 325}},
                                {{801, 600}, {-50, -50}, {170, 175}},
                                {{1920, 1080}, {510, 190}, {730, 415}}};
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const auto c = std::find_if(cases.begin(), cases.end(),
                              [&](const Case& known) { return known.screen == screen; });
  ASSERT_NE(c, cases.end()) << "no expectation for " << screen.width() << "x" << screen.height();

  open_app();
  EXPECT_EQ(window->geometry(), QRect(c->login, QSize(900, 700)));
  run_setup_flow();
  EXPECT_EQ(window->geometry(), QRect(c->setup, QSize(460, 250)));
}

}  // namespace
}  // namespace olvaro
