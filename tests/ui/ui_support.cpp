#include "ui_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "state/launcher_error.h"

namespace olvaro::test {

void write_frames(const std::filesystem::path& dir, int first, int last) {
  std::filesystem::create_directories(dir);
  for (int number = first; number <= last; ++number) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(number, 0, 0));
    char name[32];
    std::snprintf(name, sizeof name, "orb_%03d.png", number);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()), "PNG"));
  }
}

int frame_number(const QPixmap& pixmap) {
  if (pixmap.isNull()) return 0;
  return qRed(pixmap.toImage().pixel(0, 0));
}

QRectF ink_box(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = widget->palette().color(widget->backgroundRole()).rgb();
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xffffff) == (background & 0xffffff)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  const qreal ratio = image.devicePixelRatio();
  return {left / ratio, top / ratio, (right - left + 1) / ratio, (bottom - top + 1) / ratio};
}

QString accessible_name(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

std::string patterned_png_base64(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x, y, (x * 7 + y) % 256, 255 - x));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toBase64().toStdString();
}

Browser::Browser() {
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

Browser::~Browser() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

struct FakeInstall::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> stages;
  std::exception_ptr failure;
  bool thread_ended = false;
  std::string token;
  std::string device_session;
};

FakeInstall::FakeInstall() : state_(std::make_shared<State>()) {}

InstallFunction FakeInstall::function() {
  return [state = state_](const std::string& token, const std::string& device_session,
                          const StatusCallback& status_cb) {
    // Marks the end of the worker thread, which comes after the worker's last message.
    struct ThreadEnd {
      std::shared_ptr<State> state;
      ~ThreadEnd() {
        const std::lock_guard lock(state->mutex);
        state->thread_ended = true;
        state->changed.notify_all();
      }
    };
    thread_local ThreadEnd end{state};
    std::unique_lock lock(state->mutex);
    state->token = token;
    state->device_session = device_session;
    state->changed.wait(lock, [&] { return state->released; });
    // One release serves one run: a later run waits for a release of its own.
    state->released = false;
    const std::vector<std::string> stages = state->stages;
    const std::exception_ptr failure = state->failure;
    lock.unlock();
    for (const std::string& stage : stages) status_cb(stage);
    if (failure) std::rethrow_exception(failure);
  };
}

void FakeInstall::release(std::vector<std::string> stages, std::exception_ptr failure) {
  const std::lock_guard lock(state_->mutex);
  if (state_->released) return;
  state_->released = true;
  state_->stages = std::move(stages);
  state_->failure = std::move(failure);
  state_->changed.notify_all();
}

bool FakeInstall::wait_until_thread_ended() {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return state_->thread_ended; });
}

std::string FakeInstall::token() const {
  const std::lock_guard lock(state_->mutex);
  return state_->token;
}

std::string FakeInstall::device_session() const {
  const std::lock_guard lock(state_->mutex);
  return state_->device_session;
}

DialogAnswerer::DialogAnswerer(QMessageBox::StandardButton answer) {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    const QWidget* parent = box->parentWidget();
    Seen shown;
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.informative_text = box->informativeText();
    shown.over_hidden_window = parent && !parent->isVisible();
    shown.box = box->frameGeometry();
    shown.screen = box->screen()->availableGeometry();
    shown.default_button = QMessageBox::NoButton;
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box)) {
      shown.role = accessible->role();
      shown.accessible_name = accessible->text(QAccessible::Name);
      shown.read_out = accessible->text(QAccessible::Description);
    }
    if (auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget())) {
      shown.focused_button = box->standardButton(focused);
    }
    shown.buttons_in_view = true;
    for (QAbstractButton* button : box->buttons()) {
      const QMessageBox::StandardButton which = box->standardButton(button);
      shown.buttons |= which;
      shown.button_names.append(accessible_name(button));
      auto* push = qobject_cast<QPushButton*>(button);
      if (push && push->isDefault()) shown.default_button = which;
      const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
      shown.buttons_in_view = shown.buttons_in_view && button->isVisible() &&
                              box->geometry().contains(on_screen) &&
                              shown.screen.contains(on_screen);
    }
    shown.button_names.sort();
    // The longer text is shown in the box's body; every line of it within the body's width, and
    // all of it within its height or within what it scrolls through.
    auto* body = box->findChild<QTextEdit*>(QStringLiteral("message_body"));
    shown.scrolls = false;
    shown.text_whole = false;
    if (body && body->isVisible()) {
      const QTextDocument* document = body->document();
      const QWidget* viewport = body->viewport();
      bool lines_inside = true;
      for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
          lines_inside = lines_inside && layout->lineAt(i).naturalTextWidth() <= viewport->width();
        }
      }
      const QScrollBar* bar = body->verticalScrollBar();
      shown.scrolls = bar->isVisible() && bar->maximum() > 0;
      const bool height_inside =
          document->size().height() <= viewport->height() + (shown.scrolls ? bar->maximum() : 0);
      const QRect seen_through(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
      const QString longer =
          box->informativeText().isEmpty() ? box->text() : box->informativeText();
      shown.text_whole = body->toPlainText() == longer && lines_inside && height_inside &&
                         box->geometry().contains(seen_through) &&
                         shown.screen.contains(seen_through);
      shown.ink_height = ink_box(body->viewport()).height();
      shown.text_width = viewport->width();
      shown.text_font = body->font();
      body->setFocus(Qt::TabFocusReason);
      QTest::keyClick(body, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
      shown.copied = QGuiApplication::clipboard()->text();
    }
    seen.push_back(shown);
    QAbstractButton* button = box->button(answer);
    if (!button) button = box->button(QMessageBox::Ok);
    if (button) button->click();
  });
  timer_.start();
}

PaintRecorder::PaintRecorder(QWidget* widget, std::function<std::string()> snapshot)
    : snapshot_(std::move(snapshot)) {
  widget->installEventFilter(this);
}

bool PaintRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    std::string entry = snapshot_();
    if (log.empty() || log.back() != entry) log.push_back(std::move(entry));
  }
  return QObject::eventFilter(watched, event);
}

LoginFunction FakeLogin::function() {
  return [this](const std::string& email, const std::string& password) {
    calls.push_back({email, password});
    if (failure_) throw LauncherError(*failure_);
    return session_;
  };
}

void UiTest::SetUp() {
  TempHome::SetUp();
  resources = home / "resources";
  std::filesystem::create_directories(resources);
}

void UiTest::TearDown() {
  install.release();
  app.reset();
  delete window;
  TempHome::TearDown();
}

App& UiTest::open_app() {
  app.reset();
  delete window;
  window = new QWidget;
  window->show();
  AppServices services;
  services.login = login_function ? login_function : login.function();
  services.install = install.function();
  services.resource_path = [dir = resources](std::string_view filename) {
    return (dir / filename).string();
  };
  services.logo_b64 = logo_b64;
  app = std::make_unique<App>(window, services);
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  QCoreApplication::processEvents();
  return *app;
}

void UiTest::run_setup_flow(const std::string& token, const std::string& device_session) {
  app->_run_setup_flow(token, device_session);
  QCoreApplication::processEvents();
}

bool UiTest::run_event_loop() {
  bool ended_in_time = true;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &limit, [&] {
    ended_in_time = false;
    QCoreApplication::exit(1);
  });
  limit.start(10000);
  QApplication::exec();
  return ended_in_time;
}

std::optional<std::vector<DialogAnswerer::Seen>> UiTest::setup_without_interpreter() {
  set_env("PATH", (home / "empty").string());
  open_app();
  run_setup_flow();
  DialogAnswerer answerer;
  install.release();
  if (!run_event_loop()) return std::nullopt;
  return answerer.seen;
}

bool UiTest::wait_for(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace olvaro::test
