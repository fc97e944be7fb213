#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/launcher_error.h"
#include "ui/dialogs.h"
#include "ui/ui_module.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

std::string lines(int count, const std::string& prefix) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + prefix + std::to_string(i);
  return text;
}

// Every dialog of the launcher, opened where the launcher opens it, in both layouts.
class Dialogs : public test::UiTest, public ::testing::WithParamInterface<DialogLayout> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dialog_layout = GetParam();
  }
  void TearDown() override {
    dialog_layout = PLATFORM_DIALOG_LAYOUT;
    UiTest::TearDown();
  }

  // The dialog that ends the setup view's run with this failure.
  std::vector<test::DialogAnswerer::Seen> setup_failure(std::exception_ptr failure,
                                                        bool expired = false) {
    open_app();
    run_setup_flow();
    test::DialogAnswerer answerer;
    install.release({}, std::move(failure));
    if (expired) {
      EXPECT_TRUE(wait_for([&] { return find<QWidget>("email_entry") != nullptr; }));
    } else {
      EXPECT_TRUE(run_event_loop());
    }
    return answerer.seen;
  }

  std::vector<test::DialogAnswerer::Seen> update_question(const std::string& changelog) {
    test::DialogAnswerer answerer(QMessageBox::No);
    EXPECT_FALSE(olvaro_ui_module()->offer_update({"tok", "dev"}, "2026-10-01", changelog));
    return answerer.seen;
  }

  std::vector<test::DialogAnswerer::Seen> announcement(const std::string& title,
                                                       const std::string& body) {
    test::DialogAnswerer answerer;
    olvaro_ui_module()->show_announcement(title, body);
    return answerer.seen;
  }

  // Title and text where this layout puts them.
  void expect_message(const test::DialogAnswerer::Seen& seen, const std::string& title,
                      const std::string& text, const std::string& name) const {
    EXPECT_EQ(seen.title.toStdString(), title) << name;
    if (GetParam() == DialogLayout::title_bar) {
      EXPECT_EQ(seen.text.toStdString(), text) << name;
      EXPECT_TRUE(seen.informative_text.isEmpty()) << name;
    } else {
      EXPECT_EQ(seen.text.toStdString(), title) << name << ": the title as the message";
      EXPECT_EQ(seen.informative_text.toStdString(), text) << name;
    }
  }
};

// The buttons read in German ("Ja", "Nein", "OK") on every road, whatever the system's language.
// The first road, the update question, comes through the interface module, as every road of the
// program does, which makes the application speak German.
TEST_P(Dialogs, EachShowsItsTitleAndTextWithItsButtons) {
  const std::string update_text =
      "Es ist eine neue GetOlvaro-Version verfuegbar (2026-10-01).\n\nNeue Stimme\n\n"
      "Jetzt aktualisieren?";
  struct Case {
    const char* name;
    std::function<std::vector<test::DialogAnswerer::Seen>()> open;
    std::string title;
    std::string text;  // empty: checked by its beginning below
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
  };
  const std::vector<Case> cases{
      {"update", [&] { return update_question("Neue Stimme"); }, "GetOlvaro - Update verfuegbar",
       update_text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
      {"announcement", [&] { return announcement("Neu bei Olvaro", "Zeile 1\n\nZeile 2"); },
       "Neu bei Olvaro", "Zeile 1\n\nZeile 2", QMessageBox::Ok, QMessageBox::Ok},
      {"announcement without body", [&] { return announcement("GetOlvaro", ""); }, "GetOlvaro", "",
       QMessageBox::Ok, QMessageBox::Ok},
      {"error",
       [&] {
         return setup_failure(std::make_exception_ptr(std::runtime_error("setup.sh endete mit 1")));
       },
       "GetOlvaro - Fehler", "setup.sh endete mit 1", QMessageBox::Ok, QMessageBox::Ok},
      {"session expired",
       [&] {
         return setup_failure(std::make_exception_ptr(LauncherError("SESSION_EXPIRED")), true);
       },
       "GetOlvaro", "Sitzung abgelaufen - bitte erneut anmelden.", QMessageBox::Ok,
       QMessageBox::Ok},
      {"missing interpreter",
       [&] {
         test::set_env("PATH", (home / "empty").string());
         test::DialogAnswerer answerer;
         olvaro_ui_module()->show_error("GetOlvaro", "Olvaro konnte nicht gestartet werden.");
         return answerer.seen;
       },
       "GetOlvaro", "Olvaro konnte nicht gestartet werden.", QMessageBox::Ok, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    install = test::FakeInstall();
    const auto seen = c.open();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    expect_message(seen[0], c.title, c.text, c.name);
    EXPECT_EQ(seen[0].buttons, c.buttons) << c.name;
    const QStringList names =
        c.buttons == QMessageBox::Ok ? QStringList{"OK"} : QStringList{"Ja", "Nein"};
    EXPECT_EQ(seen[0].button_names, names)
        << c.name << ": " << seen[0].button_names.join(", ").toStdString();
    EXPECT_EQ(seen[0].default_button, c.default_button) << c.name;
    EXPECT_EQ(seen[0].focused_button, c.default_button) << c.name << ": the focus on it";
    EXPECT_TRUE(seen[0].buttons_in_view) << c.name;
    EXPECT_FALSE(seen[0].scrolls) << c.name << ": a short text needs no scrolling";
    // A screen reader reads an alert's name and then its description: the title, then the text.
    EXPECT_EQ(seen[0].role, QAccessible::AlertMessage) << c.name;
    EXPECT_EQ(seen[0].accessible_name.toStdString(), c.title) << c.name;
    EXPECT_EQ(seen[0].read_out.toStdString(), c.text) << c.name;
  }
}

TEST_P(Dialogs, TheMissingInterpreterDialogAfterASetupTakesTheLayoutToo) {
  const auto dialogs = setup_without_interpreter();
  ASSERT_TRUE(dialogs);
  ASSERT_EQ(dialogs->size(), 1u);
  const auto& seen = dialogs->front();
  EXPECT_EQ(seen.title, "GetOlvaro");
  const QString text = GetParam() == DialogLayout::title_bar ? seen.text : seen.informative_text;
  EXPECT_TRUE(text.startsWith(
      "Olvaro konnte nicht gestartet werden, weil auf diesem Mac kein python3 gefunden wurde."))
      << text.toStdString();
  EXPECT_EQ(seen.read_out, text) << "read out whole";
  if (GetParam() == DialogLayout::alert) {
    EXPECT_EQ(seen.text, "GetOlvaro");
  }
}

TEST_P(Dialogs, ALongTextScrollsInsideADialogThatFitsTheScreen) {
  const std::string setup_output = "setup.sh endete mit 1:\n" + lines(300, "Zeile ");
  const std::string changelog = lines(120, "- Verbesserung ");
  const std::string body = lines(120, "Neu: Funktion ");
  const std::string long_word = "Fehler bei " + std::string(300, 'x');
  struct Case {
    const char* name;
    std::function<std::vector<test::DialogAnswerer::Seen>()> open;
    std::string title;
    std::string text;
    bool scrolls;
  };
  const std::vector<Case> cases{
      {"300 lines of setup output",
       [&] { return setup_failure(std::make_exception_ptr(std::runtime_error(setup_output))); },
       "GetOlvaro - Fehler", setup_output, true},
      {"120-line changelog", [&] { return update_question(changelog); },
       "GetOlvaro - Update verfuegbar",
       "Es ist eine neue GetOlvaro-Version verfuegbar (2026-10-01).\n\n" + changelog +
           "\n\nJetzt aktualisieren?",
       true},
      {"120-line announcement", [&] { return announcement("Neu bei Olvaro", body); },
       "Neu bei Olvaro", body, true},
      {"one very long word",
       [&] { return setup_failure(std::make_exception_ptr(std::runtime_error(long_word))); },
       "GetOlvaro - Fehler", long_word, false},
  };
  for (const Case& c : cases) {
    install = test::FakeInstall();
    const auto seen = c.open();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    expect_message(seen[0], c.title, c.text, c.name);
    EXPECT_TRUE(seen[0].screen.contains(seen[0].box))
        << c.name << ": box " << seen[0].box.height() << " px high";
    EXPECT_TRUE(seen[0].buttons_in_view) << c.name;
    EXPECT_TRUE(seen[0].text_whole) << c.name;
    EXPECT_EQ(seen[0].scrolls, c.scrolls) << c.name;
  }
}

// A setup whose output ends in one long run of base64 (an unpacker's dump, say): the run shows
// whole inside the dialog, broken over lines at the body's width, and copies as written.
TEST_P(Dialogs, ALongRunInASetupFailureShowsWholeAndCopiesAsWritten) {
  std::string run;
  for (int i = 0; run.size() < 1400; ++i) {
    run += QByteArray::fromStdString("Olvaro-" + std::to_string(i * 7919)).toBase64().toStdString();
  }
  run.resize(1400);
  const std::string text = "Setup ist fehlgeschlagen:\nEntpacke Modelle ...\n" + run + "\n";
  const auto seen = setup_failure(std::make_exception_ptr(LauncherError(text)));
  ASSERT_EQ(seen.size(), 1u);
  expect_message(seen[0], "GetOlvaro - Fehler", text, "base64 run");
  EXPECT_TRUE(seen[0].text_whole);
  EXPECT_FALSE(seen[0].scrolls) << "it fits the screen";
  EXPECT_TRUE(seen[0].screen.contains(seen[0].box));
  EXPECT_TRUE(seen[0].buttons_in_view);
  EXPECT_EQ(seen[0].copied.toStdString(), text) << "selected and copied whole";
  const QFontMetrics metrics(seen[0].text_font);
  const int run_lines =
      (metrics.horizontalAdvance(QString::fromStdString(run)) + seen[0].text_width - 1) /
      seen[0].text_width;
  ASSERT_GE(run_lines, 10);
  EXPECT_GT(seen[0].ink_height, (run_lines + 1) * metrics.lineSpacing())
      << "the two lines above it and every line of the run drawn";
}

TEST_P(Dialogs, ReturnInTheSelectableBodyStillPressesTheDefaultButton) {
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, &press, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    auto* body = box ? box->findChild<QWidget*>(QStringLiteral("message_body")) : nullptr;
    if (!body || !body->isVisible()) return;
    body->setFocus(Qt::TabFocusReason);
    QTest::keyClick(body, Qt::Key_Return);
  });
  press.start(10);
  EXPECT_TRUE(ask_yes_no("GetOlvaro - Update verfuegbar", "Jetzt aktualisieren?", nullptr))
      << "Yes is the default button";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Dialogs,
                         ::testing::Values(DialogLayout::title_bar, DialogLayout::alert),
                         [](const ::testing::TestParamInfo<DialogLayout>& layout) {
                           return layout.param == DialogLayout::title_bar ? "TitleBar" : "Alert";
                         });

TEST(DialogLayoutOfThisPlatform, IsTheAlertOnMacOsAndTheTitleBarElsewhere) {
#if defined(__APPLE__)
  EXPECT_EQ(PLATFORM_DIALOG_LAYOUT, DialogLayout::alert);
#else
  EXPECT_EQ(PLATFORM_DIALOG_LAYOUT, DialogLayout::title_bar);
#endif
  EXPECT_EQ(dialog_layout, PLATFORM_DIALOG_LAYOUT);
}

}  // namespace
}  // namespace olvaro
