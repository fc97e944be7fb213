// What assistive technology finds in the views, read through Qt's accessibility interface, and
// what it is told when a text appears.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

struct Read {
  QAccessible::Role role;
  QString name;
  QStringList actions;
};

Read read(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  if (!accessible) return {QAccessible::NoRole, {}, {}};
  QAccessibleActionInterface* actions = accessible->actionInterface();
  return {accessible->role(), accessible->text(QAccessible::Name),
          actions ? actions->actionNames() : QStringList()};
}

class Accessibility : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    test::write_frames(resources, 1, 2);
    QImage wordmark(40, 10, QImage::Format_ARGB32);
    wordmark.fill(Qt::darkBlue);
    ASSERT_TRUE(
        wordmark.save(QString::fromStdString((resources / "olvaro_wordmark.png").string())));
  }

  // The feature rows' bullets.
  std::vector<QLabel*> bullets() const {
    std::vector<QLabel*> found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("\u25CF")) found.push_back(label);
    }
    return found;
  }
};

TEST_F(Accessibility, TheLoginViewsLinksImagesAndDecorations) {
  use_server("https://getolvaro.test");
  open_app();
  test::Browser browser;
  const QString press = QAccessibleActionInterface::pressAction();
  struct Case {
    const char* name;
    QWidget* widget;
    QAccessible::Role role;
    QString read_as;
    bool pressable;
    std::vector<std::string> opens;
  };
  std::vector<Case> cases{
      {"terms link",
       find<QWidget>("terms_link"),
       QAccessible::Link,
       "Ich akzeptiere die Nutzungsbedingungen",
       true,
       {"https://getolvaro.test/agb", "https://getolvaro.test/datenschutz"}},
      {"buy link",
       find<QWidget>("buy_link"),
       QAccessible::Link,
       "Jetzt GetOlvaro kaufen",
       true,
       {"https://getolvaro.test/download"}},
      {"wordmark", find<QWidget>("wordmark"), QAccessible::Graphic, "Olvaro", false, {}},
      {"orb", find<QWidget>("orb_label"), QAccessible::Client, "", false, {}},
  };
  const std::vector<QLabel*> four = bullets();
  ASSERT_EQ(four.size(), 4u);
  for (QLabel* bullet : four)
    cases.push_back({"bullet", bullet, QAccessible::Client, "", false, {}});

  for (const Case& c : cases) {
    ASSERT_NE(c.widget, nullptr) << c.name;
    const Read seen = read(c.widget);
    EXPECT_EQ(seen.role, c.role) << c.name;
    EXPECT_EQ(seen.name, c.read_as) << c.name;
    EXPECT_EQ(seen.actions.contains(press), c.pressable)
        << c.name << ": " << seen.actions.join(", ").toStdString();
    if (!c.pressable) continue;
    browser.opened.clear();
    QAccessible::queryAccessibleInterface(c.widget)->actionInterface()->doAction(press);
    EXPECT_EQ(browser.opened, c.opens) << c.name << ": pressed as a click does";
  }
  EXPECT_FALSE(find<QCheckBox>("terms_box")->isChecked())
      << "pressing the terms link ticks nothing";
}

TEST_F(Accessibility, ARightClickOnALinkOpensNoMenu) {
  open_app();
  for (const char* name : {"terms_link", "buy_link"}) {
    QWidget* link = find<QWidget>(name);
    const QPoint inside = link->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, link->mapToGlobal(inside));
    QApplication::sendEvent(link, &event);
    QCoreApplication::processEvents();
    QWidget* menu = QApplication::activePopupWidget();
    EXPECT_EQ(menu, nullptr) << name;
    if (menu) menu->close();
  }
}

TEST_F(Accessibility, TheSetupViewsProgressBarIsNamedAndItsLogoIsDecoration) {
  open_app();
  run_setup_flow();
  const Read progress = read(find<QProgressBar>("setup_progress"));
  EXPECT_EQ(progress.role, QAccessible::ProgressBar);
  EXPECT_EQ(progress.name, "GetOlvaro wird eingerichtet");
  EXPECT_TRUE(
      QAccessible::queryAccessibleInterface(find<QProgressBar>("setup_progress"))->state().busy);
  const Read logo = read(find<QWidget>("setup_logo"));
  EXPECT_EQ(logo.role, QAccessible::Client);
  EXPECT_TRUE(logo.name.isEmpty());
  const Read status = read(find<QWidget>("setup_status"));
  EXPECT_EQ(status.role, QAccessible::StatusBar);
  EXPECT_EQ(status.name, "Starte ...") << "the status reads as shown";
}

// A screen reader reads the setup view's status line by its status role and its name; as each
// stage text is drawn, the name is that text. The bar, which only moves, has no value to read out
// at any moment, and is busy until the run ends.
TEST_F(Accessibility, TheSetupViewsStatusReadsEachStageAndItsBarNoValue) {
  test::set_env("PATH", (home / "empty").string());
  open_app();
  run_setup_flow();
  QPointer<QLabel> status = find<QLabel>("setup_status");
  QPointer<QProgressBar> bar = find<QProgressBar>("setup_progress");
  ASSERT_TRUE(status && bar);
  test::PaintRecorder recorder(status, [&] {
    const Read seen = read(status);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar.data());
    return (seen.role == QAccessible::StatusBar ? "" : "(no status) ") + seen.name.toStdString() +
           (accessible->valueInterface() ? " (a value)" : "") +
           (accessible->state().busy ? "" : " (still)");
  });
  test::DialogAnswerer answerer;
  install.release({"Lade dein persoenliches Setup herunter ...", "Entpacke Setup ..."});
  ASSERT_TRUE(run_event_loop());
  const std::vector<std::string> read_out{"Lade dein persoenliches Setup herunter ...",
                                          "Entpacke Setup ...",
                                          "Fertig - Olvaro startet ... (still)"};
  const auto first = std::find(recorder.log.begin(), recorder.log.end(), read_out.front());
  ASSERT_NE(first, recorder.log.end()) << testing::PrintToString(recorder.log);
  EXPECT_EQ(std::vector<std::string>(first, recorder.log.end()), read_out);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// What assistive technology is told while the views change: each new text of a status line, each
// value of a progress bar, and each announcement with its politeness. Qt hands them to a test's
// handler from 6.8 on; before, only while a screen reader listens.
std::vector<std::string>* told = nullptr;

void hear(QAccessibleEvent* event) {
  if (!told) return;
  QAccessibleInterface* accessible = event->accessibleInterface();
  if (event->type() == QAccessible::NameChanged && accessible &&
      accessible->role() == QAccessible::StatusBar) {
    told->push_back("status: " + accessible->text(QAccessible::Name).toStdString());
  } else if (event->type() == QAccessible::ValueChanged) {
    const auto* change = static_cast<QAccessibleValueChangeEvent*>(event);
    told->push_back("value: " + change->value().toString().toStdString());
  } else if (event->type() == QAccessible::Announcement) {
    const auto* announcement = static_cast<QAccessibleAnnouncementEvent*>(event);
    const bool polite = announcement->politeness() == QAccessible::AnnouncementPoliteness::Polite;
    told->push_back("announced" + std::string(polite ? "" : " assertively") + ": " +
                    announcement->message().toStdString());
  }
}

// Each text told as a status line's new name and announced politely.
std::vector<std::string> told_as_status(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    lines.push_back("status: " + text);
    lines.push_back("announced: " + text);
  }
  return lines;
}

class Told : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    told = &events;
    QAccessible::installUpdateHandler(hear);
  }
  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    told = nullptr;
    UiTest::TearDown();
  }
  std::vector<std::string> events;
};

TEST_F(Told, AFailedLoginTellsEachStatusOnce) {
  open_app();
  login.fail("E-Mail oder Passwort falsch.");
  find<QLineEdit>("email_entry")->setText("anna@example.de");
  find<QLineEdit>("pw_entry")->setText("geheim");
  find<QCheckBox>("terms_box")->setChecked(true);
  events.clear();
  QTest::keyClick(find<QLineEdit>("pw_entry"), Qt::Key_Return);
  EXPECT_EQ(events, told_as_status({"Melde an ...", "E-Mail oder Passwort falsch."}));
}

// Over one whole run, from the view's first text to the product's start: each stage once (one
// reported twice in a row is told once), the end once, and never a value of the bar.
TEST_F(Told, ASetupRunTellsEachStageAndTheEndOnceAndNoValueOfTheBar) {
  test::set_env("PATH", (home / "empty").string());
  open_app();
  events.clear();
  run_setup_flow();
  test::DialogAnswerer answerer;
  const std::string installing =
      "Installiere ben\xC3\xB6tigte Pakete (kann beim ersten Mal einige Minuten dauern) ...";
  install.release({"Lade dein persoenliches Setup herunter ...", "Entpacke Setup ...",
                   "Entpacke Setup ...", installing});
  ASSERT_TRUE(run_event_loop());
  EXPECT_EQ(events,
            told_as_status({"Starte ...", "Lade dein persoenliches Setup herunter ...",
                            "Entpacke Setup ...", installing, "Fertig - Olvaro startet ..."}));
}
#endif

}  // namespace
}  // namespace olvaro
