#include "ui/dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace olvaro {
namespace {

// Room left above and below a box on its screen for its window's frame and title bar.
constexpr int FRAME_ALLOWANCE = 60;
// The widest a box's text runs before it wraps.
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
  box->setDefaultButton(buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
  show_body_whole(*box);
  const auto answer = static_cast<QMessageBox::StandardButton>(box->exec());
  delete box;
  return answer;
}

}  // namespace

void set_message(QMessageBox& box, const QString& title, const QString& text, DialogLayout layout) {
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(title);
  // The body hides the labels that a screen reader reads: the alert's name and description say
  // what they show.
  box.setAccessibleName(title);
  box.setAccessibleDescription(text);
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

void show_body_whole(QMessageBox& box) {
  QLabel* label = body_label(box);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!label || !grid) return;
  const QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : box.screen();

  auto* body = new QTextEdit(&box);
  body->setObjectName(QStringLiteral("message_body"));
  body->setReadOnly(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setFrameShape(QFrame::NoFrame);
  body->setFont(label->font());
  body->setLineWrapMode(QTextEdit::WidgetWidth);
  body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette palette = body->palette();
  palette.setColor(QPalette::Base, box.palette().color(QPalette::Window));
  body->setPalette(palette);
  body->document()->setDocumentMargin(0);
  body->setPlainText(label->text());

  const QFontMetricsF metrics(body->font(), body);
  qreal natural = 0;
  for (const QString& line : label->text().split(u'\n')) {
    natural = std::max(natural, metrics.horizontalAdvance(line));
  }
  // A pixel to spare, so that a line as wide as its text does not wrap.
  const int text_width = std::min(static_cast<int>(std::ceil(natural)) + 1, WRAP_WIDTH);
  // Measured on a document of its own: the body lays its own out at the width it has now.
  QTextDocument measure;
  measure.setDefaultFont(body->font());
  measure.setDefaultTextOption(body->document()->defaultTextOption());
  measure.setDocumentMargin(0);
  measure.setPlainText(label->text());
  measure.setTextWidth(text_width);
  const int text_height = static_cast<int>(std::ceil(measure.size().height()));
  grid->activate();
  const int rest = grid->totalSizeHint().height() - label->sizeHint().height();
  const int room = screen->availableGeometry().height() - 2 * FRAME_ALLOWANCE - rest;
  const bool scrolls = text_height > room;
  body->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  body->setFixedSize(text_width + (scrolls ? body->verticalScrollBar()->sizeHint().width() : 0),
                     scrolls ? std::max(room, QFontMetrics(body->font()).height()) : text_height);

  const int index = grid->indexOf(label);
  int row = 0, column = 0, row_span = 0, column_span = 0;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  grid->removeWidget(label);
  label->hide();
  grid->addWidget(body, row, column, row_span, column_span);
  // As in any alert, the focus starts on the default button, not in the body.
  if (QPushButton* button = box.defaultButton()) button->setFocus();
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // The platform's own alert would show the label's text without this body.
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
