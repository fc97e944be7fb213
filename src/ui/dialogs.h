#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <string>

namespace olvaro {

// Where a message box shows its title: in its window's title bar, or, as on macOS, whose alerts
// have no title bar, as the box's bold message text with the text as informative text below.
enum class DialogLayout { title_bar, alert };

#if defined(Q_OS_MACOS)
inline constexpr DialogLayout PLATFORM_DIALOG_LAYOUT = DialogLayout::alert;
#else
inline constexpr DialogLayout PLATFORM_DIALOG_LAYOUT = DialogLayout::title_bar;
#endif

// The layout of every dialog the launcher shows: this platform's, unless tests or the
// screenshots choose the other one.
inline DialogLayout dialog_layout = PLATFORM_DIALOG_LAYOUT;

// Puts title and text into the box as the layout places them, both as plain text; assistive
// technology reads the box as an alert named by the title whose description is the text.
void set_message(QMessageBox& box, const QString& title, const QString& text, DialogLayout layout);

// Shows the box's longer text whole, in a body that wraps at word boundaries and inside a word
// wider than a line, can be selected and copied, and scrolls inside the box when the text is too
// tall for the screen, so that the box and its buttons stay on it. The focus starts on the default
// button. Call once the box holds its text, buttons and default button.
void show_body_whole(QMessageBox& box);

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

// Asks a modal yes/no question over parent and returns once it is answered: true for yes, false
// for no or when the question is dismissed. Needs a QApplication.
bool ask_yes_no(const std::string& title, const std::string& text, QWidget* parent);

}  // namespace olvaro
