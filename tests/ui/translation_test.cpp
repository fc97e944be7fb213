#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QObject>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "temp_home.h"
#include "ui/translation.h"
#include "ui/ui_module.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

// What the toolkit writes on a Yes button, mnemonic included.
QString yes() {
  return QCoreApplication::translate("QPlatformTheme", "&Yes");
}

class ToolkitTranslation : public test::TempHome {};

TEST_F(ToolkitTranslation, ComesFromTheFirstFolderThatHoldsAReadableOne) {
  const fs::path qt_folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
  ASSERT_TRUE(fs::exists(qt_folder / "qtbase_de.qm")) << "scripts/setup-deps.sh installs it";
  const fs::path empty = home / "empty";
  const fs::path broken = home / "broken";
  fs::create_directories(empty);
  fs::create_directories(broken);
  test::write_file(broken / "qtbase_de.qm", "kein Katalog");
  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    bool found;
  };
  const std::vector<Case> cases{
      {"no folder", {}, false},
      {"an empty folder and a missing one", {empty, home / "missing"}, false},
      {"a file that is no catalogue", {broken}, false},
      {"after an empty folder and a broken file, Qt's", {empty, broken, qt_folder}, true},
      {"the program's search", toolkit_translation_folders(), true},
  };
  // A road of the interface module may have installed it already: out for the table.
  const QList<QTranslator*> installed = QCoreApplication::instance()->findChildren<QTranslator*>();
  for (QTranslator* translator : installed) QCoreApplication::removeTranslator(translator);
  const QString english = yes();
  ASSERT_EQ(english, "&Yes");
  for (const Case& c : cases) {
    std::unique_ptr<QTranslator> translator(install_toolkit_translation(c.folders));
    EXPECT_EQ(translator != nullptr, c.found) << c.name;
    EXPECT_EQ(yes(), c.found ? "&Ja" : "&Yes") << c.name;
    translator.reset();
    EXPECT_EQ(yes(), english) << c.name << ": taken out again";
  }
  for (QTranslator* translator : installed) QCoreApplication::installTranslator(translator);
}

// The interface module's roads make the application speak German: one of them, as the program
// takes one before anything is shown.
void take_a_road() {
  test::DialogAnswerer answerer;
  olvaro_ui_module()->show_error("GetOlvaro", "Olvaro konnte nicht gestartet werden.");
  ASSERT_EQ(answerer.seen.size(), 1u);
}

// A field's context menu, as the e-mail and password fields show it.
TEST(ToolkitTexts, AFieldsContextMenuIsGerman) {
  take_a_road();
  QLineEdit field;
  field.setText("anna@example.de");
  const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) entries << action->text().remove('&').section('\t', 0, 0);
  }
  EXPECT_EQ(entries, (QStringList{"Rückgängig", "Wiederherstellen", "Ausschneiden", "Kopieren",
                                  "Einfügen", "Löschen", "Alles auswählen"}))
      << entries.join(" | ").toStdString();
}

// The Mac's application menu, which Qt's Cocoa platform writes from these texts.
TEST(ToolkitTexts, TheMacsApplicationMenuIsGerman) {
  take_a_road();
  EXPECT_EQ(QCoreApplication::translate("MAC_APPLICATION_MENU", "Hide %1").arg("GetOlvaro"),
            "GetOlvaro ausblenden");
  EXPECT_EQ(QCoreApplication::translate("MAC_APPLICATION_MENU", "Quit %1").arg("GetOlvaro"),
            "GetOlvaro beenden");
}

// The application's menu bars: top-level ones, as Qt's Cocoa platform takes a parentless one for
// the application menu.
std::vector<QMenuBar*> application_menu_bars() {
  std::vector<QMenuBar*> bars;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* bar = qobject_cast<QMenuBar*>(widget)) bars.push_back(bar);
  }
  return bars;
}

// Each window that shows, with the application's menu bars at that moment and those in the window.
class WindowShows : public QObject {
 public:
  struct Shown {
    std::size_t application_bars;
    std::size_t bars_in_window;
  };
  WindowShows() { QApplication::instance()->installEventFilter(this); }
  ~WindowShows() override { QApplication::instance()->removeEventFilter(this); }
  std::vector<Shown> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && window != nullptr && window->isWindow() &&
        qobject_cast<QMenuBar*>(window) == nullptr) {
      shown.push_back({application_menu_bars().size(),
                       static_cast<std::size_t>(window->findChildren<QMenuBar*>().size())});
    }
    return false;
  }
};

// The menu bar that Qt's Cocoa platform needs for those texts: one, there before a window shows,
// with no menu of its own, and in no window here.
TEST(ToolkitTexts, OneEmptyApplicationMenuBarStandsBeforeAWindowShows) {
  WindowShows windows;
  take_a_road();
  {
    test::DialogAnswerer answerer;
    olvaro_ui_module()->show_announcement("Neu bei Olvaro", "Zeile 1");
    ASSERT_EQ(answerer.seen.size(), 1u);
  }
  ASSERT_GE(windows.shown.size(), 2u);
  for (const WindowShows::Shown& shown : windows.shown) {
    EXPECT_EQ(shown.application_bars, 1u);
    EXPECT_EQ(shown.bars_in_window, 0u);
  }
  const std::vector<QMenuBar*> bars = application_menu_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(bars[0]->actions().isEmpty());
  EXPECT_FALSE(bars[0]->isVisible());
}

}  // namespace
}  // namespace olvaro
