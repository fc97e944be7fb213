// The timings the user sees, each beside a bare Qt timer of the same length measured in the same
// run: the pause from the setup view's final text to the window's end (800 ms), and the orb's pace
// (a frame every 80 ms). Runs on the offscreen platform unless one is set; ends with 1 when a
// figure misses its target.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "painted_with_text.h"
#include "state/app_dir.h"
#include "ui/app.h"
#include "ui/frame_animator.h"

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 7;
constexpr int FRAMES_MEASURED = 24;
const QString SETUP_DONE = QStringLiteral("Fertig - Olvaro startet ...");

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// From the final text's first paint to the window's destruction, in ms.
double window_end_ms() {
  QPointer<QWidget> window = new QWidget;
  olvaro::AppServices services;
  services.install = [](const std::string&, const std::string&, const olvaro::StatusCallback&) {};
  olvaro::App app(window, services);
  window->show();
  app._run_setup_flow("tok", "dev");
  QElapsedTimer clock;
  double ended = -1;
  QEventLoop loop;
  olvaro::test::PaintedWithText armed(window->findChild<QLabel*>(QStringLiteral("setup_status")),
                                      SETUP_DONE, [&] { clock.start(); });
  QObject::connect(window, &QObject::destroyed, [&] {
    if (clock.isValid()) ended = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return ended;
}

// A bare single-shot timer of ms, from its start to its call, in ms.
double bare_timer_ms(int ms) {
  QElapsedTimer clock;
  double fired = -1;
  QEventLoop loop;
  clock.start();
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, [&] {
    fired = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    loop.quit();
  });
  loop.exec();
  return fired;
}

// The mean time between frames of the login view's orb over FRAMES_MEASURED steps, in ms.
double orb_step_ms() {
  QPointer<QWidget> window = new QWidget;
  olvaro::App app(window);
  window->show();
  if (!app._orb_animator) return -1;
  const olvaro::FrameAnimator& orb = *app._orb_animator;
  QElapsedTimer clock;
  std::size_t last = orb._idx;
  int steps = -1;  // the first change starts the clock
  double mean = -1;
  QEventLoop loop;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (orb._idx == last) return;
    last = orb._idx;
    if (++steps == 0) clock.start();
    if (steps == FRAMES_MEASURED) {
      mean = static_cast<double>(clock.nsecsElapsed()) / 1e6 / FRAMES_MEASURED;
      loop.quit();
    }
  });
  watch.start(1);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  delete window;
  return mean;
}

// A bare repeating timer of ms: the mean time between its calls over FRAMES_MEASURED calls.
double bare_step_ms(int ms) {
  QElapsedTimer clock;
  int calls = 0;
  double mean = -1;
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++calls == FRAMES_MEASURED) {
      mean = static_cast<double>(clock.nsecsElapsed()) / 1e6 / FRAMES_MEASURED;
      loop.quit();
    }
  });
  clock.start();
  timer.start(ms);
  loop.exec();
  return mean;
}

// Prints the figure beside its reference; false when the ratio misses its target.
bool print(const char* what, double measured, double reference) {
  const double ratio = measured / reference;
  const bool met = ratio >= 0.95 && ratio <= 1.05;
  std::printf("%-44s %8.1f ms   bare Qt timer %8.1f ms   ratio %.3f (target 1.0 +- 0.05)%s\n", what,
              measured, reference, ratio, met ? "" : "   MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A home of its own with a python3 that does nothing, and the orb's frames beside it.
  char folder[] = "/tmp/olvaro-ui-timings-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const fs::path home = folder;
  fs::create_directories(home / "bin");
  std::ofstream(home / "bin" / "python3") << "#!/bin/sh\nexit 0\n";
  fs::permissions(home / "bin" / "python3", fs::perms::owner_all);
  setenv("HOME", folder, 1);
  setenv("PATH", (home.string() + "/bin:/usr/bin:/bin").c_str(), 1);

  QApplication application(argc, argv);
  olvaro::init_module_constants();
  std::vector<double> ends, bare_ends, steps, bare_steps;
  for (int i = 0; i < RUNS; ++i) {
    ends.push_back(window_end_ms());
    bare_ends.push_back(bare_timer_ms(800));
    steps.push_back(orb_step_ms());
    bare_steps.push_back(bare_step_ms(80));
  }
  fs::remove_all(home);
  if (std::count(ends.begin(), ends.end(), -1) || std::count(steps.begin(), steps.end(), -1)) {
    std::printf("measurement failed: window end or orb step not seen\n");
    return 1;
  }
  std::printf("median of %d runs\n", RUNS);
  const bool end_met =
      print("final setup text -> window destroyed", median(ends), median(bare_ends));
  const bool step_met = print("orb: time between frames", median(steps), median(bare_steps));
  return end_met && step_met ? 0 : 1;
}
