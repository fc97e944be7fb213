#include "ui/widgets.h"

#include <QFontMetrics>
#include <QKeySequence>
#include <QPalette>
#include <QPixmap>
#include <QShortcut>
#include <QTextBoundaryFinder>

#include <filesystem>
#include <system_error>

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
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  set_colours(label, background, text_colour);
  if (wrap_width > 0) {
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    set_wrapped_text(label, text);
  } else {
    label->setText(text);
  }
  return label;
}

void set_wrapped_text(QLabel* label, const QString& text) {
  const QFontMetrics metrics(label->font());
  const int wrap_width = label->maximumWidth();
  QString shown;
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
  qsizetype start = 0;
  for (qsizetype end = lines.toNextBoundary(); end != -1; end = lines.toNextBoundary()) {
    const QString piece = text.mid(start, end - start);
    if (metrics.horizontalAdvance(piece.trimmed()) <= wrap_width) {
      shown += piece;
    } else {
      // Zero-width spaces between its characters let the line break inside the word.
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
      qsizetype from = 0;
      for (qsizetype to = characters.toNextBoundary(); to != -1; to = characters.toNextBoundary()) {
        if (from > 0) shown += QChar(0x200B);
        shown += piece.mid(from, to - from);
        from = to;
      }
    }
    start = end;
  }
  label->setText(shown);
}

QPixmap load_picture(const std::string& path, const QWidget* widget) {
  if (widget && widget->devicePixelRatio() > 1.0) {
    std::filesystem::path twin(path);
    twin.replace_filename(twin.stem().string() + "@2x" + twin.extension().string());
    std::error_code ec;
    if (std::filesystem::exists(twin, ec)) {
      QPixmap picture(QString::fromStdString(twin.string()));
      picture.setDevicePixelRatio(2.0);
      return picture;
    }
  }
  return QPixmap(QString::fromStdString(path));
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
  label->setFocusPolicy(Qt::TabFocus);
  label->setAccessibleName(text.trimmed());
  label->setCursor(Qt::PointingHandCursor);
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), label);
  space->setContext(Qt::WidgetShortcut);
  QObject::connect(space, &QShortcut::activated, label,
                   [label] { emit label->linkActivated(QStringLiteral("#")); });
  return label;
}

}  // namespace olvaro
