#include "ui/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRect>
#include <QScreen>

#include <cmath>

namespace olvaro {

QPoint centred_origin(const QSize& screen, const QSize& window) {
  const auto half = [](int length) { return static_cast<int>(std::floor(length / 2.0)); };
  return {half(screen.width() - window.width()), half(screen.height() - window.height())};
}

void flush_drawing(QWidget* window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (window->isVisible()) window->repaint();
  // Timers wait too: only drawing and the window system's own work may run here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::X11ExcludeTimers);
}

void place_centred(QWidget* window, const QSize& size) {
  flush_drawing(window);
  const QPoint origin = centred_origin(window->screen()->geometry().size(), size);
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window->setGeometry(QRect(origin, size));
  window->setFixedSize(size);
}

}  // namespace olvaro
