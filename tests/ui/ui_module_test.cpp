#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_module.h"
#include "ui_support.h"

namespace olvaro {
namespace {

// The top-level windows that exist, shown or not; the application's menu bar is none.
std::size_t top_level_count() {
  const QWidgetList widgets = QApplication::topLevelWidgets();
  return static_cast<std::size_t>(
      std::count_if(widgets.begin(), widgets.end(),
                    [](QWidget* widget) { return qobject_cast<QMenuBar*>(widget) == nullptr; }));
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

// Where the main window stands, its dialogs stand: centred on the screen. Qt keeps a dialog
// above its parent's centre by the height of a title bar (40 px where it knows none) and left of it
// by a frame's width (10), so its centre is the screen's within those.
TEST(UiModule, TheQuestionsOverTheHiddenWindowStandAtTheCentreOfTheScreen) {
  struct Case {
    const char* name;
    std::function<void()> show;
  };
  const std::vector<Case> cases{
      {"update question",
       [] {
         olvaro_ui_module()->offer_update({"tok", "dev"}, "2026-10-01", "Neue Stimme");
       }},
      {"announcement",
       [] { olvaro_ui_module()->show_announcement("Neu bei Olvaro", "Zeile 1\n\nZeile 2"); }},
  };
  for (const Case& c : cases) {
    test::DialogAnswerer answerer(QMessageBox::No);
    c.show();
    ASSERT_EQ(answerer.seen.size(), 1u) << c.name;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint off = screen.center() - answerer.seen[0].box.center();
    EXPECT_TRUE(off.x() >= 0 && off.x() <= 10 + 1 && off.y() >= 0 && off.y() <= 40 + 1)
        << c.name << ": box at " << answerer.seen[0].box.x() << "," << answerer.seen[0].box.y()
        << ", its centre " << off.x() << "," << off.y() << " off the screen's";
  }
}

// Records what each main window holds, and its size, when it is first shown.
class FirstShowRecorder : public QObject {
 public:
  FirstShowRecorder() {
    QApplication::instance()->installEventFilter(this);
    // The login road ends when its window is closed.
    QObject::connect(&closer_, &QTimer::timeout, &closer_, [this] {
      for (QObject* window : seen_) {
        auto* widget = qobject_cast<QWidget*>(window);
        if (widget->isVisible() && widget->findChild<QWidget*>("email_entry")) widget->close();
      }
    });
    closer_.start(10);
  }
  ~FirstShowRecorder() override { QApplication::instance()->removeEventFilter(this); }
  struct Shown {
    QSize size;
    bool login_view;
    bool setup_view;
  };
  std::vector<Shown> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && window && window->isWindow() &&
        !qobject_cast<QMessageBox*>(window) && !seen_.contains(window)) {
      seen_.append(window);
      shown.push_back({window->size(), window->findChild<QWidget*>("email_entry") != nullptr,
                       window->findChild<QWidget*>("setup_status") != nullptr});
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QList<QObject*> seen_;
  QTimer closer_;
};

class MainWindowRoads : public test::TempHome {};

TEST_F(MainWindowRoads, TheFirstFrameOfTheMainWindowIsItsFinishedView) {
  use_server("http://127.0.0.1:1");  // nothing listens: the installation fails at once
  struct Case {
    const char* name;
    std::function<void()> run;
    QSize size;
    bool setup_view;
  };
  const std::vector<Case> cases{
      {"new user", [] { olvaro_ui_module()->run_main_window(std::nullopt); }, {900, 700}, false},
      {"unfinished installation",
       [] {
         olvaro_ui_module()->run_main_window(Session{"tok", "dev"});
       },
       {460, 250},
       true},
      {"accepted update",
       [] {
         olvaro_ui_module()->offer_update({"tok", "dev"}, "2026-10-01", "Neu");
       },
       {460, 250},
       true},
  };
  for (const Case& c : cases) {
    test::DialogAnswerer answerer(QMessageBox::Yes);
    FirstShowRecorder recorder;
    c.run();
    ASSERT_EQ(recorder.shown.size(), 1u) << c.name;
    EXPECT_EQ(recorder.shown[0].size, c.size) << c.name;
    EXPECT_EQ(recorder.shown[0].setup_view, c.setup_view) << c.name;
    EXPECT_EQ(recorder.shown[0].login_view, !c.setup_view) << c.name;
  }
}

}  // namespace
}  // namespace olvaro
