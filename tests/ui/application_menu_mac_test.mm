// The Mac's application menu as AppKit holds it, in a process of its own on the Cocoa platform: the
// interface module's road gives the application its menu bar and the toolkit's German texts before
// the first window shows.
#import <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include "temp_home.h"
#include "ui/ui_module.h"

namespace olvaro {
namespace {

// The titles of the application menu's items: the submenu of the main menu's first item.
QStringList application_menu_titles() {
  QStringList titles;
  NSMenu* main_menu = NSApp.mainMenu;
  if (main_menu == nil || main_menu.numberOfItems == 0) return titles;
  for (NSMenuItem* item in [main_menu itemAtIndex:0].submenu.itemArray) {
    if (![item isSeparatorItem]) titles << QString::fromNSString(item.title);
  }
  return titles;
}

class ApplicationMenu : public test::TempHome {};

TEST_F(ApplicationMenu, IsGermanWhileTheFirstWindowShows) {
  // The application's name, as the program's own QApplication has it outside its bundle.
  int argc = 1;
  char name[] = "GetOlvaro";
  char* argv[] = {name, nullptr};
  // Qt's Cocoa platform makes the program a foreground application and brings it to the front.
  QApplication application(argc, argv);

  QStringList titles;
  int looks = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    titles = application_menu_titles();
    // AppKit takes the menu when the box becomes the key window: up to 10 s for that.
    if (!titles.contains(QStringLiteral("GetOlvaro beenden")) && ++looks < 200) return;
    box->done(QMessageBox::Ok);
  });
  timer.start();
  olvaro_ui_module()->show_error("GetOlvaro", "Olvaro konnte nicht gestartet werden.");

  const std::string shown = titles.join(" | ").toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("GetOlvaro beenden"))) << shown;
  EXPECT_TRUE(titles.contains(QStringLiteral("GetOlvaro ausblenden"))) << shown;
  EXPECT_FALSE(titles.contains(QStringLiteral("Quit GetOlvaro"))) << shown;
}

}  // namespace
}  // namespace olvaro
