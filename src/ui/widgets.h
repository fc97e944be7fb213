#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace olvaro {

// The interface font UI_FONT in the given size (points).
QFont ui_font(int points, bool bold = false, bool underline = false);

// Gives a widget its own background colour, and a text colour when one is valid.
void set_colours(QWidget* widget, const QColor& background, const QColor& text = QColor());

// A plain container with its own background colour.
QWidget* panel(QWidget* parent, const QColor& background);

// A plain-text label, left-aligned; wraps its lines at wrap_width pixels when that is above 0.
QLabel* text_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background, int wrap_width = 0);

// A label showing a pixmap at its natural size.
QLabel* image_label(QWidget* parent, const QPixmap& image, const QColor& background);

// A label whose whole text is one link; linkActivated reports a primary click on it.
QLabel* link_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background);

}  // namespace olvaro
