// Renders the login view and the setup view into FOLDER/screenshot_login.png and
// FOLDER/screenshot_setup.png:  QT_QPA_PLATFORM=offscreen ui_screenshots FOLDER
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "state/app_dir.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_screenshots FOLDER\n");
    return 2;
  }
  QApplication application(argc, argv);
  olvaro::init_module_constants();
  const QDir folder(QString::fromLocal8Bit(argv[1]));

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
  bool saved = window.grab().save(folder.filePath(QStringLiteral("screenshot_login.png")));

  app._run_setup_flow("demo", "demo");
  QTest::qWait(400);
  saved = saved && window.grab().save(folder.filePath(QStringLiteral("screenshot_setup.png")));
  std::fflush(nullptr);
  std::_Exit(saved ? 0 : 1);
}
