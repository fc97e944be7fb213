// The timings the user sees: the orb's frames and their pace, and the pause between the product
// start and the end of the setup window.

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/app_dir.h"
#include "texts.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

class OrbAnimation : public test::UiTest {};

TEST_F(OrbAnimation, PlaysThirtySixFramesEveryEightyMilliseconds) {
  test::write_frames(resources, 1, 40);
  App& shown = open_app();
  ASSERT_NE(shown._orb_animator, nullptr);
  const FrameAnimator& orb = *shown._orb_animator;
  EXPECT_EQ(orb.frames.size(), 36u);
  EXPECT_EQ(test::frame_number(orb.frames.back()), 36);
  ASSERT_NE(orb._job, nullptr);
  EXPECT_TRUE(orb._job->isActive());
  EXPECT_EQ(orb._job->interval(), 80);
}

// Calls on_paint once, the first time the label is painted showing text.
class PaintedWithText : public QObject {
 public:
  PaintedWithText(QLabel* label, QString text, std::function<void()> on_paint)
      : label_(label), text_(std::move(text)), on_paint_(std::move(on_paint)) {
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint && on_paint_ &&
        label_->text() == text_) {
      std::exchange(on_paint_, nullptr)();
    }
    return false;
  }

 private:
  QLabel* label_;
  QString text_;
  std::function<void()> on_paint_;
};

class SetupWindowEnd : public test::UiTest {};

// Two probes, 750 and 850 ms after the final text is drawn (just before the product start): the
// window must be there at the first and gone at the second. Qt runs due timers in the order of
// their deadlines, so the probes compare with the window's own timer whatever the load.
TEST_F(SetupWindowEnd, TheWindowClosesEightHundredMillisecondsAfterTheProductStart) {
  const fs::path bin = home / "bin";
  test::write_script(bin / "python3", "#!/bin/sh\nexit 0\n");
  test::set_env("PATH", bin.string() + ":/usr/bin:/bin");
  open_app();
  run_setup_flow();
  QObject probes;
  std::optional<bool> there_before, there_after;
  PaintedWithText armed(find<QLabel>("setup_status"), test::texts::SETUP_DONE, [&] {
    QTimer::singleShot(750, &probes, [&] { there_before = window != nullptr; });
    QTimer::singleShot(850, &probes, [&] { there_after = window != nullptr; });
  });
  install.release();
  ASSERT_TRUE(run_event_loop());
  ASSERT_TRUE(wait_for([&] { return there_after.has_value(); }));
  ASSERT_TRUE(there_before.has_value());
  EXPECT_TRUE(*there_before) << "closed before 800 ms";
  EXPECT_FALSE(*there_after) << "still open after 800 ms";
  EXPECT_TRUE(fs::exists(APP_DIR / "launcher_debug.log")) << "the product start was tried";
}

}  // namespace
}  // namespace olvaro
