#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include <string>

namespace olvaro {

// The interface font UI_FONT in the given size (points).
QFont ui_font(int points, bool bold = false, bool underline = false);

// Gives a widget its own background colour, and a text colour when one is valid.
void set_colours(QWidget* widget, const QColor& background, const QColor& text = QColor());

// A plain container with its own background colour.
QWidget* panel(QWidget* parent, const QColor& background);

// A container as wide as its parent that always takes the height its layout asks for at that
// width, also more than the parent shows: what does not fit is cut off below, never squeezed.
QWidget* natural_height_column(QWidget* parent, const QColor& background);

// A plain-text label, left-aligned. With wrap_width above 0 it wraps its lines at that many pixels,
// a word wider than a line breaking inside itself, holds one line's height when empty and grows
// down with its text; its text stays as given.
QLabel* text_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background, int wrap_width = 0);

// The picture in the file at path, or its twin drawn at twice the pixel size ("name@2x.png")
// when the device pixel ratio is above 1 and the twin exists and is a picture; the twin is shown
// at the picture's size in points. A null image when the file at path is no picture. Safe on any
// thread.
QImage read_picture(const std::string& path, qreal device_pixel_ratio);

// read_picture at the widget's device pixel ratio, as a pixmap.
QPixmap load_picture(const std::string& path, const QWidget* widget);

// A label showing a pixmap at its natural size.
QLabel* image_label(QWidget* parent, const QPixmap& image, const QColor& background);

// A label whose whole text is one link, which assistive technology knows as a link named by its
// accessible name (the text without its blanks at either end unless the caller names it), with a
// press action; linkActivated reports a primary click on it, that press, or Return, the keypad's
// Enter or Space while it holds the focus (which Tab gives it), where the platform's focus mark
// stands around it. It offers no context menu.
QLabel* link_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background);

// Marks a widget as decoration: assistive technology passes over it (no name, no action, the role
// of a plain container). Call before the widget gets a text or is shown, whichever comes first:
// assistive technology may have asked about it then.
void mark_decoration(QWidget* widget);

// Makes a label a status line to assistive technology: the status role, named by its text, each
// new text told as a change of that name. Call before the label gets a text, as mark_decoration.
void mark_status(QLabel* label);

// Makes a progress bar that moves back and forth without a value known as such: a progress bar
// with no value to read, busy while its range is empty (0 to 0). Call before it is shown.
void mark_busy(QProgressBar* bar);

// Has assistive technology read text out, politely, from source; from Qt 6.8 on, which brought
// the announcement. Before it, the change of name of the status line that shows the text
// (mark_status) is all there is.
void announce(QWidget* source, const QString& text);

}  // namespace olvaro
