#pragma once

#include <QWidget>

#include <string>

namespace olvaro {

// The visible top-level window that dialogs stand over, or nullptr when none is shown.
QWidget* main_window();

// Shows a modal error dialog over parent (none: over main_window()) and returns once it is
// closed. Needs a QApplication.
void show_error_dialog(const std::string& title, const std::string& text,
                       QWidget* parent = nullptr);

// Shows a modal information dialog over parent (none: over main_window()) and returns once it is
// closed. Needs a QApplication.
void show_information_dialog(const std::string& title, const std::string& text,
                             QWidget* parent = nullptr);

}  // namespace olvaro
