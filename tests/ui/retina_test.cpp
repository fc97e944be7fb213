// Run twice by ctest: on a screen of device pixel ratio 1, and under QT_SCALE_FACTOR=2 as on a
// Retina screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame_animator.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

// A picture of one colour: red tells the number, green whether it is the @2x twin.
void write_picture(const fs::path& path, QSize size, int number, bool twin) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(number, twin ? 2 : 1, 0));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

bool is_twin(const QPixmap& pixmap) {
  return qGreen(pixmap.toImage().pixel(0, 0)) == 2;
}

class Retina : public test::UiTest {
 protected:
  // Orb frames 1..3 and the wordmark, each with its twin when asked.
  void write_resources(bool twins) {
    for (int n = 1; n <= 3; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "orb_%03d", n);
      write_picture(resources / (std::string(name) + ".png"), {260, 260}, n, false);
      if (twins) write_picture(resources / (std::string(name) + "@2x.png"), {520, 520}, n, true);
    }
    write_picture(resources / "olvaro_wordmark.png", {150, 40}, 0, false);
    if (twins) write_picture(resources / "olvaro_wordmark@2x.png", {300, 80}, 0, true);
  }

  QRect in_window(const QWidget* widget) const {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
  }

  bool retina() const { return window->devicePixelRatio() > 1.0; }
};

TEST_F(Retina, TheOrbAndTheWordmarkTakeTheirTwinsOnlyOnARetinaScreen) {
  write_resources(true);
  open_app();
  if (qgetenv("QT_SCALE_FACTOR") == "2") {
    ASSERT_TRUE(retina()) << "the scale factor gives the window a device pixel ratio of 2";
  }
  const QLabel* orb = find<QLabel>("orb_label");
  const QLabel* wordmark = find<QLabel>("wordmark");
  ASSERT_TRUE(orb && wordmark);
  const int ratio = retina() ? 2 : 1;
  struct Case {
    const char* name;
    const QLabel* label;
    QSize points;
  };
  for (const Case& c : {Case{"orb", orb, {260, 260}}, Case{"wordmark", wordmark, {150, 40}}}) {
    const QPixmap shown = c.label->pixmap();
    EXPECT_EQ(is_twin(shown), ratio == 2) << c.name;
    EXPECT_EQ(shown.devicePixelRatio(), ratio) << c.name;
    EXPECT_EQ(shown.size(), c.points * ratio) << c.name << ": pixels";
    EXPECT_EQ(c.label->size(), c.points) << c.name << ": points";
  }
  EXPECT_EQ(in_window(orb), QRect(40, 0, 260, 260));
  EXPECT_EQ(in_window(wordmark), QRect(900 - 24 - 150, 18, 150, 40));
}

TEST_F(Retina, WithoutTwinsThePicturesKeepTheirSizeInPoints) {
  write_resources(false);
  open_app();
  for (const char* name : {"orb_label", "wordmark"}) {
    const QPixmap shown = find<QLabel>(name)->pixmap();
    EXPECT_FALSE(is_twin(shown)) << name;
    EXPECT_EQ(shown.devicePixelRatio(), 1) << name;
  }
  EXPECT_EQ(find<QLabel>("orb_label")->size(), QSize(260, 260));
  EXPECT_EQ(find<QLabel>("wordmark")->size(), QSize(150, 40));
}

TEST_F(Retina, ADamagedTwinFallsBackToItsPictureAndTheOrbKeepsItsThirtySixFrames) {
  for (int n = 1; n <= 36; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "orb_%03d", n);
    write_picture(resources / (std::string(name) + ".png"), {26, 26}, n, false);
    write_picture(resources / (std::string(name) + "@2x.png"), {52, 52}, n, true);
  }
  write_picture(resources / "olvaro_wordmark.png", {150, 40}, 0, false);
  test::write_file(resources / "orb_005@2x.png", "kein Bild");
  test::write_file(resources / "olvaro_wordmark@2x.png", "kein Bild");
  open_app();
  ASSERT_NE(app->_orb_animator, nullptr) << "the animation, not the logo";
  const std::vector<QPixmap>& frames = app->_orb_animator->frames;
  ASSERT_EQ(frames.size(), 36u);
  for (int n = 1; n <= 36; ++n) {
    const QPixmap& frame = frames[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(qRed(frame.toImage().pixel(0, 0)), n);
    EXPECT_EQ(is_twin(frame), retina() && n != 5) << n;
    EXPECT_EQ(frame.deviceIndependentSize(), QSizeF(26, 26)) << n;
  }
  const QLabel* wordmark = find<QLabel>("wordmark");
  ASSERT_NE(wordmark, nullptr) << "the wordmark stays";
  EXPECT_FALSE(is_twin(wordmark->pixmap()));
  EXPECT_EQ(wordmark->size(), QSize(150, 40));
}

// The pictures that the build places beside the program, as the login view shows them: each orb
// frame and the wordmark at its size in points, drawn from its twin of twice the pixels on a
// Retina screen.
TEST_F(Retina, TheProgramsOwnPicturesKeepTheirSizeInPointsAndAreSharp) {
  resources = OLVARO_PROGRAM_DIR;
  open_app();
  ASSERT_NE(app->_orb_animator, nullptr);
  const int ratio = retina() ? 2 : 1;
  const std::vector<QPixmap>& frames = app->_orb_animator->frames;
  ASSERT_EQ(frames.size(), 36u);
  for (std::size_t n = 1; n <= frames.size(); ++n) {
    EXPECT_EQ(frames[n - 1].devicePixelRatio(), ratio) << n;
    EXPECT_EQ(frames[n - 1].size(), QSize(260, 260) * ratio) << n;
  }
  const QPixmap wordmark = find<QLabel>("wordmark")->pixmap();
  EXPECT_EQ(wordmark.devicePixelRatio(), ratio);
  EXPECT_EQ(wordmark.size(), QSize(150, 40) * ratio);
}

TEST_F(Retina, AWindowNotYetShownChoosesByTheScreensRatio) {
  write_resources(true);
  auto hidden = std::make_unique<QWidget>();
  AppServices services;
  services.install = install.function();
  services.resource_path = [dir = resources](std::string_view filename) {
    return (dir / filename).string();
  };
  App hidden_app(hidden.get(), services);
  const QPixmap shown = hidden->findChild<QLabel*>("orb_label")->pixmap();
  if (qgetenv("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(hidden->devicePixelRatio(), 2.0)
        << "the program builds its views before it shows them";
  }
  EXPECT_EQ(shown.devicePixelRatio(), hidden->devicePixelRatio());
  EXPECT_EQ(is_twin(shown), hidden->devicePixelRatio() > 1.0);
}

TEST_F(Retina, TheSetupLogoStaysAThirdOfTheBuiltInLogo) {
  open_app();
  run_setup_flow();
  const QLabel* logo = find<QLabel>("setup_logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->pixmap().size(), QSize(54, 54));
  EXPECT_EQ(logo->size(), QSize(54, 54));
}

TEST(FrameAnimatorTimer, StepsOnAPreciseSingleShotTimerOwnedByTheLabel) {
  const auto dir = fs::temp_directory_path() / ("olvaro-timer-" + std::to_string(::getpid()));
  test::write_frames(dir, 1, 2);
  QLabel label;
  FrameAnimator animator(&label, (dir / "orb_{:03d}.png").string(), 36);
  animator.start();
  const QTimer* job = label.findChild<QTimer*>();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->timerType(), Qt::PreciseTimer) << "a coarse timer may step up to 5 % early";
  EXPECT_TRUE(job->isSingleShot());
  EXPECT_EQ(job->interval(), 80);
  EXPECT_TRUE(job->isActive());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace olvaro
