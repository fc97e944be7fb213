#pragma once

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>

namespace olvaro::test {

// Calls on_paint once, the first time the label is painted showing text.
class PaintedWithText : public QObject {
 public:
  PaintedWithText(QLabel* label, QString text, std::function<void()> on_paint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QString text_;
  std::function<void()> on_paint_;
};

}  // namespace olvaro::test
