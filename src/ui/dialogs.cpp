#include "ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace olvaro {
namespace {

void show_message_box(QMessageBox::Icon icon, const std::string& title, const std::string& text,
                      QWidget* parent) {
  // On the heap: closing the parent window destroys the dialog with it.
  QPointer<QMessageBox> box =
      new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(text),
                      QMessageBox::Ok, parent ? parent : main_window());
  box->setTextFormat(Qt::PlainText);
  box->exec();
  delete box;
}

}  // namespace

QWidget* main_window() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() == Qt::Window) return window;
  }
  return nullptr;
}

void show_error_dialog(const std::string& title, const std::string& text, QWidget* parent) {
  show_message_box(QMessageBox::Critical, title, text, parent);
}

void show_information_dialog(const std::string& title, const std::string& text, QWidget* parent) {
  show_message_box(QMessageBox::Information, title, text, parent);
}

}  // namespace olvaro
