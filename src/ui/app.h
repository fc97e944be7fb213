#pragma once

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/api.h"
#include "setup/download_and_install.h"
#include "state/resources.h"
#include "ui/frame_animator.h"
#include "ui/logo.h"
#include "ui/result_queue.h"

namespace olvaro {

// Downloads and installs the setup package of a session, reporting stages through status_cb.
using InstallFunction = std::function<void(
    const std::string& token, const std::string& device_session, const StatusCallback& status_cb)>;

// Logs in and gives the session, or throws the failure whose text the status line shows.
using LoginFunction = std::function<Session(const std::string& email, const std::string& password)>;

// What App takes from outside the window; tests hand in stand-ins.
struct AppServices {
  LoginFunction login = api_login;
  InstallFunction install = api_download_and_install;
  std::function<std::string(std::string_view filename)> resource_path = _resource_path;
  std::string_view logo_b64 = LOGO_B64;
};

// The controller of the main window: the login view and the setup view.
class App {
 public:
  static constexpr const char* LINK_FG = "#0066cc";

  // Titles root "GetOlvaro", gives it 900 x 700 at the screen's centre, a fixed size and white,
  // decodes the logo and shows the login view. App and root may end in either order.
  explicit App(QWidget* root, AppServices services = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Replaces the view with the setup view and installs in the background. Ends in one of three
  // ways: product started and window destroyed 800 ms later; session expired, back to the login
  // view; any other failure, error dialog and then the event loop ends.
  void _run_setup_flow(const std::string& token, const std::string& device_session);

  QPointer<QWidget> root;
  // The hero panel's orb animation; holding it keeps the frames alive.
  std::unique_ptr<FrameAnimator> _orb_animator;

 private:
  // The setup view's status line, progress bar and queue of one run.
  struct SetupRun {
    QPointer<QLabel> status_var;
    QPointer<QProgressBar> progress;
    std::shared_ptr<ResultQueue> result_queue;
  };

  // Destroys every element in the window; title, size, position, colour and key binding stay.
  void _clear();
  // Replaces the view with a fresh login view and binds Return to the login.
  void _build_login_view();
  // Shows text in the status line and puts it on screen at once.
  void _set_status(const std::string& text);
  // Checks the input, logs in (blocking) and hands over to the setup view; failures go to the
  // status line. Does nothing while another view is shown or while a login is under way.
  void _on_login();
  // Puts the focus back where it was before a login, or into the password field, with no text
  // selected.
  void _restore_focus(QWidget* had_focus);
  // Opens SERVER/agb and then SERVER/datenschutz in the browser.
  void _open_terms();
  // Opens SERVER/download in the browser.
  void _open_purchase_page();
  // Takes every waiting message of the run in order and acts on it; polls again in 150 ms while
  // the run goes on.
  void poll(const SetupRun& run);
  // The run's final messages.
  void _finish_setup(const SetupRun& run);
  void _fail_setup(const SetupRun& run, const std::exception_ptr& failure);
  // Gives a themed control the look of _style.
  void _theme(QWidget* control) const;

  AppServices _services;
  QObject _receiver;  // context of every timer and connection of App: they end with it
  QPointer<QShortcut> _return_key;  // Return and the keypad's Enter
  bool _login_running = false;

  QPointer<QStyle> _style;
  std::optional<QImage> _logo_img;
  QPixmap _login_logo_img;
  QPixmap _wordmark_img;
  QPointer<QLineEdit> _email_entry;  // its text is the e-mail address
  QPointer<QLineEdit> _pw_entry;     // its text is the password
  QPointer<QCheckBox> terms_var;     // its tick is the acceptance of the terms
  QPointer<QPushButton> login_btn;
  QPointer<QLabel> status_var;  // the login view's status line
  QPixmap _setup_logo_img;
};

}  // namespace olvaro
