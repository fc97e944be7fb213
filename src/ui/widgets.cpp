#include "ui/widgets.h"

#include <QPalette>
#include <QPixmap>

#include "state/app_dir.h"

namespace olvaro {

QFont ui_font(int points, bool bold, bool underline) {
  QFont font(UI_FONT, points);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

void set_colours(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  if (text.isValid()) {
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Link, text);
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QWidget* panel(QWidget* parent, const QColor& background) {
  auto* widget = new QWidget(parent);
  set_colours(widget, background);
  return widget;
}

QLabel* text_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background, int wrap_width) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  set_colours(label, background, text_colour);
  if (wrap_width > 0) {
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
  }
  return label;
}

QLabel* image_label(QWidget* parent, const QPixmap& image, const QColor& background) {
  auto* label = new QLabel(parent);
  label->setPixmap(image);
  set_colours(label, background);
  return label;
}

QLabel* link_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(
      QStringLiteral("<a href=\"#\" style=\"color:%1; text-decoration:underline;\">%2</a>")
          .arg(text_colour.name(), text.toHtmlEscaped().replace(' ', "&nbsp;")));
  label->setFont(font);
  set_colours(label, background, text_colour);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setFocusPolicy(Qt::NoFocus);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace olvaro
