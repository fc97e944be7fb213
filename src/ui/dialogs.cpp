#include "ui/dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace olvaro {
namespace {

// Room left above and below a box on its screen for its window's frame and title bar.
constexpr int FRAME_ALLOWANCE = 60;
// The widest a box's text runs before it wraps, as the message box itself chooses it.
constexpr int WRAP_WIDTH = 500;

// The label of the box that holds its longest text.
QLabel* body_label(QMessageBox& box) {
  auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (informative && !informative->text().isEmpty()) return informative;
  return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

QMessageBox::StandardButton show_message_box(QMessageBox::Icon icon, const std::string& title,
                                             const std::string& text,
                                             QMessageBox::StandardButtons buttons,
                                             QWidget* parent) {
  // On the heap: closing the parent window destroys the dialog with it.
  QPointer<QMessageBox> box =
      new QMessageBox(icon, QString(), QString(), buttons, parent ? parent : main_window());
  set_message(*box, QString::fromStdString(title), QString::fromStdString(text), dialog_layout);
  fit_to_screen(*box);
  const auto answer = static_cast<QMessageBox::StandardButton>(box->exec());
  delete box;
  return answer;
}

}  // namespace

void set_message(QMessageBox& box, const QString& title, const QString& text, DialogLayout layout) {
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(title);
  if (layout == DialogLayout::title_bar) {
    box.setText(text);
    return;
  }
  box.setText(title);
  box.setInformativeText(text);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
  }
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
  }
}

void fit_to_screen(QMessageBox& box) {
  QLabel* label = body_label(box);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!label || !grid) return;
  const QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : box.screen();
  const QFontMetrics metrics(label->font());
  const int text_width = std::min(
      metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, label->text()).width(),
      WRAP_WIDTH);
  const int text_height =
      metrics.boundingRect(QRect(0, 0, text_width, INT_MAX / 2), Qt::TextWordWrap, label->text())
          .height();
  grid->activate();
  const int rest = grid->totalSizeHint().height() - label->sizeHint().height();
  const int room = screen->availableGeometry().height() - 2 * FRAME_ALLOWANCE - rest;
  if (text_height <= room) return;

  const int index = grid->indexOf(label);
  int row = 0, column = 0, row_span = 0, column_span = 0;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&box);
  scroll->setObjectName(QStringLiteral("message_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  label->setWordWrap(true);
  scroll->setWidget(label);
  scroll->setBackgroundRole(box.backgroundRole());
  scroll->setFixedHeight(std::max(room, metrics.height()));
  scroll->setMinimumWidth(text_width + metrics.averageCharWidth() +
                          scroll->verticalScrollBar()->sizeHint().width());
  grid->addWidget(scroll, row, column, row_span, column_span);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // The platform's own alert would show the text without the scrolling part.
  box.setOption(QMessageBox::Option::DontUseNativeDialog);
#endif
}

QWidget* main_window() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() == Qt::Window) return window;
  }
  return nullptr;
}

void show_error_dialog(const std::string& title, const std::string& text, QWidget* parent) {
  show_message_box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
}

void show_information_dialog(const std::string& title, const std::string& text, QWidget* parent) {
  show_message_box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
}

bool ask_yes_no(const std::string& title, const std::string& text, QWidget* parent) {
  return show_message_box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                          parent) == QMessageBox::Yes;
}

}  // namespace olvaro
