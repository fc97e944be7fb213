#include "ui/ui_module.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QStyleHints>
#include <QWidget>

#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/translation.h"
#include "ui/window.h"

namespace olvaro {
namespace {

// The one QApplication, made on first need and kept until the program ends, speaking German.
void ensure_application() {
  static int argc = 1;
  static char name[] = "GetOlvaro";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    new QApplication(argc, argv);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The views' colours are fixed and light: themed controls and dialogs stay light with them,
    // whatever the system's appearance.
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Light);
#endif
  }
  // Once, whatever made the application.
  static const bool german = install_toolkit_translation(toolkit_translation_folders()) != nullptr;
  (void)german;
  // The application's menu bar, parentless as Qt's documentation for macOS asks, before the first
  // window shows: Qt's Cocoa platform writes the Mac's application menu in those texts ("GetOlvaro
  // beenden") only for an application that has one (QCocoaMenuBar::updateMenuBarImmediately). It
  // holds no menu; on other systems it is a window that nothing shows. It goes before the
  // application does.
  static QMenuBar* menu_bar = nullptr;
  if (menu_bar == nullptr) {
    menu_bar = new QMenuBar(nullptr);
    qAddPostRoutine([] {
      delete menu_bar;
      menu_bar = nullptr;
    });
  }
}

// A hidden top-level window where the main window stands, at the centre of the screen, so that a
// dialog over it stands there too.
QWidget* hidden_window() {
  auto* window = new QWidget;
  place_centred(window, QSize(900, 700));
  return window;
}

// Builds App on the hidden window, optionally straight in the setup view, then shows it, so that
// the first frame on screen is the finished view at its own size; runs the event loop until the
// window is destroyed or the loop is ended.
void run_app(QWidget* window, const std::optional<Session>& setup_session) {
  App app(window);
  if (setup_session) app._run_setup_flow(setup_session->token, setup_session->device_session);
  window->show();
  QApplication::exec();
}

bool offer_update(const Session& session, const std::string& version,
                  const std::string& changelog) {
  ensure_application();
  QWidget* window = hidden_window();
  const bool accepted = ask_yes_no("GetOlvaro - Update verfuegbar",
                                   "Es ist eine neue GetOlvaro-Version verfuegbar (" + version +
                                       ").\n\n" + changelog + "\n\nJetzt aktualisieren?",
                                   window);
  if (!accepted) {
    delete window;
    return false;
  }
  run_app(window, session);
  return true;
}

void show_announcement(const std::string& title, const std::string& body) {
  ensure_application();
  QWidget* window = hidden_window();
  show_information_dialog(title, body, window);
  delete window;
}

void show_error(const std::string& title, const std::string& text) {
  ensure_application();
  show_error_dialog(title, text);
}

void run_main_window(const std::optional<Session>& setup_session) {
  ensure_application();
  run_app(new QWidget, setup_session);
}

bool ask_question(const std::string& title, const std::string& text) {
  ensure_application();
  QWidget* window = hidden_window();
  const bool yes = ask_yes_no(title, text, window);
  delete window;
  return yes;
}

const UiModule MODULE{offer_update, show_announcement, show_error, run_main_window, ask_question};

}  // namespace
}  // namespace olvaro

extern "C" const olvaro::UiModule* olvaro_ui_module() {
  return &olvaro::MODULE;
}
