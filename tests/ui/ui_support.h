#pragma once

#include <QAccessible>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_home.h"
#include "ui/app.h"

namespace olvaro::test {

// Writes orb_NNN.png for first..last into dir: 8 x 8 pixels of one colour whose red value is the
// frame number.
void write_frames(const std::filesystem::path& dir, int first, int last);

// The frame number of a pixmap written by write_frames, or 0 for an empty pixmap.
int frame_number(const QPixmap& pixmap);

// The bounding box, in the widget's coordinates, of every pixel that it draws in a colour other
// than its background; empty when it draws nothing else.
QRectF ink_box(QWidget* widget);

// What assistive technology reads as the widget's name.
QString accessible_name(QWidget* widget);

// An image of the given size as base64 PNG text, each pixel's colour made from its coordinates.
std::string patterned_png_base64(int width, int height);

// Records the addresses that would open in the browser while it lives.
class Browser : public QObject {
  Q_OBJECT

 public:
  Browser();
  ~Browser() override;
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// A stand-in installation for the worker thread: waits until released, then reports the stages and
// returns, or throws the failure when there is one; each release serves one run. Tells when its
// thread has ended.
class FakeInstall {
 public:
  FakeInstall();

  // The function App's worker calls.
  InstallFunction function();
  void release(std::vector<std::string> stages = {}, std::exception_ptr failure = nullptr);
  // Waits until the worker thread that ran the installation has ended; false after 10 seconds.
  bool wait_until_thread_ended();
  std::string token() const;
  std::string device_session() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Answers every modal message box that opens while it lives: records its title and text, then
// presses the answer button, or OK when the box has no such button.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes);
  struct Seen {
    QString title;
    QString text;
    QString informative_text;
    bool over_hidden_window;  // its parent exists and is not shown
    QMessageBox::StandardButtons buttons;
    QStringList button_names;  // what assistive technology reads on each button, sorted
    QMessageBox::StandardButton default_button;  // the button that Return presses
    // What assistive technology finds on the box: its role, its name, the text it reads out
    // beside the name, and the button that holds the focus when the box opens.
    QAccessible::Role role = QAccessible::NoRole;
    QString accessible_name;
    QString read_out;
    QMessageBox::StandardButton focused_button = QMessageBox::NoButton;
    QRect box;             // the box on the screen, frame included
    QRect screen;          // the screen's available area
    bool buttons_in_view;  // every button is shown whole, inside the box and the screen
    bool text_whole;  // the longer text is laid out whole, no line past the box's edge, scrolling
                      // inside the box if need be
    bool scrolls;     // that text scrolls inside the box
    QString copied;   // what the clipboard holds after selecting all of that text and copying it
    qreal ink_height = 0;  // the height of what the text's part of the box shows in ink
    int text_width = 0;    // the width that text wraps at
    QFont text_font;
  };
  std::vector<Seen> seen;

 private:
  QTimer timer_;
};

// Records a snapshot each time a widget is painted, leaving out repeats of the last one.
class PaintRecorder : public QObject {
 public:
  PaintRecorder(QWidget* widget, std::function<std::string()> snapshot);
  std::vector<std::string> log;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<std::string()> snapshot_;
};

// A stand-in for the web service's login: records every call, then answers with the session or
// fails with a LauncherError of the text that tests choose.
class FakeLogin {
 public:
  struct Call {
    std::string email;
    std::string password;
  };
  // The function App's login calls; it lives as long as this object.
  LoginFunction function();
  void answer(Session session) {
    session_ = std::move(session);
    failure_.reset();
  }
  void fail(std::string text) { failure_ = std::move(text); }
  std::vector<Call> calls;

 private:
  Session session_{"tok", "dev"};
  std::optional<std::string> failure_;
};

// A temporary HOME with an empty resource folder, a shown and active main window, and App on it
// with stand-in services: no web server is asked.
class UiTest : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes a new window, shows it and constructs App on it.
  App& open_app();
  // Makes App show its setup view as main does on the unfinished-installation road.
  void run_setup_flow(const std::string& token = "tok", const std::string& device_session = "dev");
  // Runs the event loop as main does; false when it had to be ended after 10 seconds.
  bool run_event_loop();
  // Runs the setup view to its end with no python3 on PATH, answering its dialogs; the dialogs,
  // or nothing when the event loop had to be ended.
  std::optional<std::vector<DialogAnswerer::Seen>> setup_without_interpreter();
  // Processes events until condition holds; false after 5 seconds.
  bool wait_for(const std::function<bool()>& condition);

  template <class T>
  T* find(const char* name) const {
    return window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
  }

  std::filesystem::path resources;
  std::string logo_b64 = LOGO_B64;
  FakeInstall install;
  FakeLogin login;
  LoginFunction login_function;  // when set, App logs in through it in place of the fake
  QPointer<QWidget> window;
  std::unique_ptr<App> app;
};

}  // namespace olvaro::test
