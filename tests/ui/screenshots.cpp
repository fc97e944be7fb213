// Renders the views and two dialogs in the macOS layout into PNG files in FOLDER, each name ending
// in SUFFIX:  QT_QPA_PLATFORM=offscreen ui_screenshots FOLDER [SUFFIX]
//   screenshot_login, screenshot_setup, screenshot_dialog_macos (the update question) and
//   screenshot_dialog_macos_long (a setup failure of 300 lines)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "state/app_dir.h"
#include "ui/app.h"
#include "ui/dialogs.h"

namespace {

// Saves the dialog that show opens, then closes it.
bool save_dialog(const std::function<void()>& show, const QString& path) {
  bool saved = false;
  QTimer::singleShot(300, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    saved = box->grab().save(path);
    box->done(0);
  });
  show();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshots FOLDER [SUFFIX]\n");
    return 2;
  }
  QApplication application(argc, argv);
  olvaro::init_module_constants();
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const QString suffix = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
  const auto path = [&](const char* name) {
    return folder.filePath(QString::fromUtf8(name) + suffix + QStringLiteral(".png"));
  };

  olvaro::AppServices services;
  services.resource_path = [](std::string_view filename) {
    return std::string(OLVARO_RESOURCE_DIR) + "/" + std::string(filename);
  };
  // Reports the first stage and then never finishes, so the setup view stays as it is.
  services.install = [](const std::string&, const std::string&,
                        const olvaro::StatusCallback& status_cb) {
    status_cb("Lade dein persoenliches Setup herunter ...");
    std::promise<void>().get_future().wait();
  };

  QWidget window;
  window.show();
  olvaro::App app(&window, services);
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QTest::qWait(200);
  bool saved = window.grab().save(path("screenshot_login"));

  olvaro::dialog_layout = olvaro::DialogLayout::alert;
  saved = saved && save_dialog(
                       [] {
                         olvaro::ask_yes_no("GetOlvaro - Update verfuegbar",
                                            "Es ist eine neue GetOlvaro-Version verfuegbar "
                                            "(2026-10-01).\n\n- Neue Stimme\n- Schnellerer "
                                            "Start\n\nJetzt aktualisieren?",
                                            nullptr);
                       },
                       path("screenshot_dialog_macos"));
  std::string output = "setup.sh endete mit 1:";
  for (int i = 1; i <= 300; ++i) output += "\nZeile " + std::to_string(i);
  saved = saved && save_dialog([&] { olvaro::show_error_dialog("GetOlvaro - Fehler", output); },
                               path("screenshot_dialog_macos_long"));

  app._run_setup_flow("demo", "demo");
  QTest::qWait(400);
  saved = saved && window.grab().save(path("screenshot_setup"));
  std::fflush(nullptr);
  std::_Exit(saved ? 0 : 1);
}
