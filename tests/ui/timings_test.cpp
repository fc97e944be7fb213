// What the user sees happen in time: the orb's frames playing, and the setup window's end after
// the product start. Their pace (80 ms a frame, 800 ms to the end) is measured by
// bench/ui_timings.cpp.

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "painted_with_text.h"
#include "state/app_dir.h"
#include "texts.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

class OrbAnimation : public test::UiTest {};

TEST_F(OrbAnimation, PlaysThirtySixFramesInTurn) {
  test::write_frames(resources, 1, 40);
  App& shown = open_app();
  ASSERT_NE(shown._orb_animator, nullptr);
  const FrameAnimator& orb = *shown._orb_animator;
  EXPECT_EQ(orb.frames.size(), 36u);
  EXPECT_EQ(test::frame_number(orb.frames.back()), 36);
  ASSERT_NE(orb.widget, nullptr);
  const int first = test::frame_number(orb.widget->pixmap());
  EXPECT_GE(first, 1);
  ASSERT_TRUE(wait_for([&] { return test::frame_number(orb.widget->pixmap()) != first; }))
      << "the orb stays on its first frame";
  EXPECT_EQ(test::frame_number(orb.widget->pixmap()), first + 1);
}

class SetupWindowEnd : public test::UiTest {};

// The final text is drawn while the window is still there; then the product start is tried and the
// window ends by itself, which ends the event loop.
TEST_F(SetupWindowEnd, TheWindowClosesByItselfAfterTheProductStart) {
  const fs::path bin = home / "bin";
  test::write_script(bin / "python3", "#!/bin/sh\nexit 0\n");
  test::set_env("PATH", bin.string() + ":/usr/bin:/bin");
  open_app();
  run_setup_flow();
  bool drawn_in_window = false;
  test::PaintedWithText armed(find<QLabel>("setup_status"), test::texts::SETUP_DONE,
                              [&] { drawn_in_window = window != nullptr; });
  install.release();
  ASSERT_TRUE(run_event_loop());
  EXPECT_TRUE(drawn_in_window) << "the final text was not drawn";
  EXPECT_EQ(window, nullptr);
  EXPECT_TRUE(fs::exists(APP_DIR / "launcher_debug.log")) << "the product start was tried";
}

}  // namespace
}  // namespace olvaro
