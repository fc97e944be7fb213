#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>
#include <thread>

#include "product_start/product_start.h"
#include "state/build_settings.h"
#include "state/launcher_error.h"
#include "state/session.h"
#include "ui/app.h"
#include "ui/colours.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace olvaro {
namespace {

constexpr int POLL_INTERVAL_MS = 150;
constexpr int CLOSE_DELAY_MS = 800;

// Keeps every n-th pixel in each direction, starting with the first.
QImage keep_every_nth_pixel(const QImage& image, int n) {
  const QImage source = image.convertToFormat(QImage::Format_ARGB32);
  QImage reduced((source.width() + n - 1) / n, (source.height() + n - 1) / n,
                 QImage::Format_ARGB32);
  for (int y = 0; y < reduced.height(); ++y) {
    for (int x = 0; x < reduced.width(); ++x) reduced.setPixel(x, y, source.pixel(x * n, y * n));
  }
  return reduced;
}

// The body of the background thread: installs and reports the outcome as the last message.
void worker(const InstallFunction& install, const std::string& token,
            const std::string& device_session, const std::shared_ptr<ResultQueue>& result_queue) {
  const StatusCallback status_cb = [result_queue](const std::string& text) {
    put(*result_queue, {SetupMessage::Kind::status, text, nullptr});
  };
  try {
    install(token, device_session, status_cb);
    put(*result_queue, {SetupMessage::Kind::done, {}, nullptr});
  } catch (...) {
    put(*result_queue, {SetupMessage::Kind::error, {}, std::current_exception()});
  }
}

// Stops the bar still and empty. It keeps no value, so that there is none to read out.
void stop_progress(QProgressBar* progress) {
  if (progress) progress->setRange(0, 1);
}

// Shows a stage text and tells assistive technology once; a stage reported again is not told
// again.
void show_stage(QLabel* status_var, const QString& text) {
  if (status_var->text() == text) return;
  status_var->setText(text);
  announce(status_var, text);
}

}  // namespace

void App::_run_setup_flow(const std::string& token, const std::string& device_session) {
  if (!root) return;
  _clear();
  place_centred(root, QSize(460, 250));
  set_colours(root, WHITE);
  auto* window_layout = new QVBoxLayout(root);
  window_layout->setContentsMargins(0, 0, 0, 0);
  window_layout->setSpacing(0);

  QWidget* header = panel(root, HEADER);
  header->setFixedHeight(40);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(14, 0, 0, 0);
  QLabel* title = text_label(header, QStringLiteral("GetOlvaro wird eingerichtet"),
                             ui_font(10, true), WHITE, HEADER);
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_layout->addWidget(title);
  header_layout->addStretch();
  window_layout->addWidget(header);

  QWidget* body = panel(root, WHITE);
  auto* body_layout = new QHBoxLayout(body);
  body_layout->setContentsMargins(20, 16, 20, 16);
  body_layout->setSpacing(0);
  window_layout->addWidget(body, 1);

  _setup_logo_img = QPixmap();
  if (_logo_img) {
    _setup_logo_img = QPixmap::fromImage(keep_every_nth_pixel(*_logo_img, 3));
    if (!_setup_logo_img.isNull()) {
      QLabel* logo = image_label(body, _setup_logo_img, WHITE);
      logo->setObjectName(QStringLiteral("setup_logo"));
      mark_decoration(logo);
      body_layout->addWidget(logo, 0, Qt::AlignTop);
      body_layout->addSpacing(14);
    }
  }

  QWidget* column = panel(body, WHITE);
  auto* column_layout = new QVBoxLayout(column);
  column_layout->setContentsMargins(0, 0, 0, 0);
  column_layout->setSpacing(0);
  column_layout->addWidget(
      text_label(column, QStringLiteral("GetOlvaro"), ui_font(12, true), HEADING_TEXT, WHITE));
  column_layout->addWidget(
      text_label(column, QString::fromUtf8(OLVARO_PUBLISHER), ui_font(9), HINT_TEXT, WHITE));
  SetupRun run;
  run.status_var = text_label(column, QString(), ui_font(9), BODY_TEXT, WHITE, 280);
  run.status_var->setObjectName(QStringLiteral("setup_status"));
  mark_status(run.status_var);
  show_stage(run.status_var, QStringLiteral("Starte ..."));
  column_layout->addWidget(run.status_var);
  column_layout->addStretch();
  body_layout->addWidget(column, 1);

  run.progress = new QProgressBar(root);
  run.progress->setObjectName(QStringLiteral("setup_progress"));
  mark_busy(run.progress);
  _theme(run.progress);
  run.progress->setTextVisible(false);
  run.progress->setAccessibleName(QStringLiteral("GetOlvaro wird eingerichtet"));
  run.progress->setRange(0, 0);
  auto* progress_row = new QHBoxLayout;
  progress_row->setContentsMargins(20, 0, 20, 0);
  progress_row->addWidget(run.progress);
  window_layout->addLayout(progress_row);
  window_layout->addSpacing(14);

  QWidget* bottom_line = panel(root, LINE);
  bottom_line->setFixedHeight(1);
  window_layout->addWidget(bottom_line);

  run.result_queue = std::make_shared<ResultQueue>();
  try {
    std::thread(worker, _services.install, token, device_session, run.result_queue).detach();
  } catch (...) {
    put(*run.result_queue, {SetupMessage::Kind::error, {}, std::current_exception()});
  }
  poll(run);
}

void App::poll(const SetupRun& run) {
  while (root && run.status_var) {
    std::optional<SetupMessage> message = take(*run.result_queue);
    if (!message) {
      QTimer::singleShot(POLL_INTERVAL_MS, &_receiver, [this, run] { poll(run); });
      return;
    }
    switch (message->kind) {
      case SetupMessage::Kind::status:
        show_stage(run.status_var, QString::fromStdString(message->text));
        flush_drawing(root);
        break;
      case SetupMessage::Kind::done:
        _finish_setup(run);
        return;
      case SetupMessage::Kind::error:
        _fail_setup(run, message->failure);
        return;
    }
  }
}

void App::_finish_setup(const SetupRun& run) {
  stop_progress(run.progress);
  show_stage(run.status_var, QStringLiteral("Fertig - Olvaro startet ..."));
  flush_drawing(root);
  start_olvaro([window = root](const std::string& title, const std::string& text) {
    show_error_dialog(title, text, window);
  });
  if (!root) return;
  QTimer::singleShot(CLOSE_DELAY_MS, root, [window = root] {
    if (window) window->deleteLater();
  });
}

void App::_fail_setup(const SetupRun& run, const std::exception_ptr& failure) {
  stop_progress(run.progress);
  bool expired = false;
  std::string text;
  try {
    std::rethrow_exception(failure);
  } catch (const LauncherError& e) {
    expired = std::string_view(e.what()) == SESSION_EXPIRED;
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unbekannter Fehler";
  }
  if (expired) {
    _clear_session();
    show_information_dialog("GetOlvaro", "Sitzung abgelaufen - bitte erneut anmelden.", root);
    if (!root) return;
    place_centred(root, QSize(900, 700));
    _build_login_view();
  } else {
    show_error_dialog("GetOlvaro - Fehler", text, root);
    // Queued, so that it also ends a loop that is only about to start.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
}

}  // namespace olvaro
