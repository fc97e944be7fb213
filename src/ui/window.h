#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace olvaro {

// Top-left corner that centres a window on a screen, each coordinate floored (also below zero).
QPoint centred_origin(const QSize& screen, const QSize& window);

// Carries out pending layout and drawing work at once and puts it on screen, handling no input.
void flush_drawing(QWidget* window);

// Gives the window the size at the centre of its screen in one step, and forbids resizing.
void place_centred(QWidget* window, const QSize& size);

}  // namespace olvaro
