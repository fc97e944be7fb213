#include "painted_with_text.h"

#include <utility>

namespace olvaro::test {

PaintedWithText::PaintedWithText(QLabel* label, QString text, std::function<void()> on_paint)
    : label_(label), text_(std::move(text)), on_paint_(std::move(on_paint)) {
  label->installEventFilter(this);
}

bool PaintedWithText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::Paint && on_paint_ && label_->text() == text_) {
    std::exchange(on_paint_, nullptr)();
  }
  return false;
}

}  // namespace olvaro::test
