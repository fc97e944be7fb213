// The pieces the views are built from: fonts, panels, text labels, pictures, links.

#include "ui/widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusFrame>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "state/app_dir.h"

namespace olvaro {
namespace {

// Lays text out in lines no wider than width, breaking at word boundaries and inside a word that
// is wider than a line; gives the height of all lines, whole pixels. One line when text is empty.
int lay_out(QTextLayout& layout, qreal width, const QPaintDevice* device) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const qreal leading = std::max<qreal>(QFontMetricsF(layout.font(), device).leading(), 0);
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (line.lineNumber() > 0) height += leading;
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height));
}

// A plain-text label that wraps at its width and breaks a word wider than a line where it must.
// Its text stays as given, so that assistive technology reads it as written.
class WrappedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  bool hasHeightForWidth() const override { return true; }

  int heightForWidth(int width) const override {
    const QMargins margins = contentsMargins();
    QTextLayout layout(shown_text(), font(), this);
    return lay_out(layout, width - margins.left() - margins.right(), this) + margins.top() +
           margins.bottom();
  }

  QSize sizeHint() const override {
    const QMargins margins = contentsMargins();
    QTextLayout layout(shown_text(), font(), this);
    lay_out(layout, QWIDGETSIZE_MAX, this);
    qreal natural = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
      natural = std::max(natural, layout.lineAt(i).naturalTextWidth());
    }
    const int width = std::min(
        static_cast<int>(std::ceil(natural)) + margins.left() + margins.right(), maximumWidth());
    return {width, heightForWidth(width)};
  }

  QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QRect area = contentsRect();
    QTextLayout layout(shown_text(), font(), this);
    lay_out(layout, area.width(), this);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, area.topLeft());
  }

 private:
  // The text with its line breaks as QTextLayout takes them.
  QString shown_text() const { return QString(text()).replace(u'\n', QChar::LineSeparator); }
};

// Takes the height its layout asks for at its parent's width each time the layout changes.
class NaturalHeightColumn : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest && layout() && parentWidget()) {
      const int wide = parentWidget()->width();
      const int high = hasHeightForWidth() ? heightForWidth(wide) : sizeHint().height();
      if (size() != QSize(wide, high)) resize(wide, high);
    }
    return QWidget::event(event);
  }
};

// A label whose text is one link. While it holds the keyboard focus it shows the platform's focus
// mark: where the style draws focus above the widgets (the macOS focus ring, which reaches past the
// label's edges) on a QFocusFrame, in the highlight colour where the style takes it from the
// palette; elsewhere the style's focus frame on the label's edge. Return, the keypad's Enter and
// Space open it then, before any shortcut of the window sees them.
class LinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The ring stands in the window, not in the label: it goes with the label.
  ~LinkLabel() override { delete _ring; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride && opens(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return QLabel::event(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (!opens(*event)) return QLabel::keyPressEvent(event);
    if (!event->isAutoRepeat()) emit linkActivated(QStringLiteral("#"));
  }

  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    if (!style()->styleHint(QStyle::SH_FocusFrame_AboveWidget, nullptr, this)) return;
    if (!_ring) {
      _ring = new QFocusFrame(this);
      QPalette palette = _ring->palette();
      palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
      _ring->setPalette(palette);
    }
    _ring->setWidget(this);
  }

  void focusOutEvent(QFocusEvent* event) override {
    QLabel::focusOutEvent(event);
    if (_ring) _ring->setWidget(nullptr);
  }

  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!hasFocus() || _ring) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
  }

 private:
  static bool opens(const QKeyEvent& key) {
    const bool opening =
        key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space;
    return opening && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  }

  QPointer<QFocusFrame> _ring;
};

constexpr const char* DECORATION = "olvaro_decoration";
constexpr const char* STATUS = "olvaro_status";
constexpr const char* BUSY = "olvaro_busy";

// A link as assistive technology knows it: the link role, its text as name, and a press action
// that does what a click does.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    emit static_cast<QLabel*>(widget())->linkActivated(QStringLiteral("#"));
  }
};

// A decoration: the role of a plain container (which VoiceOver, for one, passes over), no text,
// no action.
class DecorationAccessible : public QAccessibleWidget {
 public:
  explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

  QString text(QAccessible::Text) const override { return {}; }
  QStringList actionNames() const override { return {}; }
};

// A status line: the status role, named by the text it shows.
class StatusAccessible : public QAccessibleWidget {
 public:
  explicit StatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text()
                                  : QAccessibleWidget::text(t);
  }
};

// A progress bar that only moves: no value interface, so there is no percentage to read.
class BusyAccessible : public QAccessibleWidget {
 public:
  explicit BusyAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const auto* bar = static_cast<const QProgressBar*>(widget());
    state.busy = bar->minimum() == 0 && bar->maximum() == 0;
    return state;
  }
};

QAccessibleInterface* accessible_of(const QString&, QObject* object) {
  if (auto* link = dynamic_cast<LinkLabel*>(object)) return new LinkAccessible(link);
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (widget->property(DECORATION).toBool()) return new DecorationAccessible(widget);
  if (auto* label = qobject_cast<QLabel*>(widget); label && label->property(STATUS).toBool()) {
    return new StatusAccessible(label);
  }
  if (auto* bar = qobject_cast<QProgressBar*>(widget); bar && bar->property(BUSY).toBool()) {
    return new BusyAccessible(bar);
  }
  return nullptr;
}

// Asked before the toolkit's own interfaces, since it comes later.
void use_accessible_of() {
  static const bool installed = (QAccessible::installFactory(accessible_of), true);
  (void)installed;
}

}  // namespace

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

QWidget* natural_height_column(QWidget* parent, const QColor& background) {
  auto* column = new NaturalHeightColumn(parent);
  set_colours(column, background);
  column->resize(parent->width(), 0);
  return column;
}

QLabel* text_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background, int wrap_width) {
  QLabel* label = wrap_width > 0 ? new WrappedLabel(parent) : new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  set_colours(label, background, text_colour);
  if (wrap_width > 0) label->setMaximumWidth(wrap_width);
  label->setText(text);
  return label;
}

QImage read_picture(const std::string& path, qreal device_pixel_ratio) {
  if (device_pixel_ratio > 1.0) {
    std::filesystem::path twin(path);
    twin.replace_filename(twin.stem().string() + "@2x" + twin.extension().string());
    std::error_code ec;
    if (std::filesystem::exists(twin, ec)) {
      QImage picture(QString::fromStdString(twin.string()));
      picture.setDevicePixelRatio(2.0);
      if (!picture.isNull()) return picture;
    }
  }
  return QImage(QString::fromStdString(path));
}

QPixmap load_picture(const std::string& path, const QWidget* widget) {
  return QPixmap::fromImage(read_picture(path, widget ? widget->devicePixelRatio() : 1.0));
}

QLabel* image_label(QWidget* parent, const QPixmap& image, const QColor& background) {
  auto* label = new QLabel(parent);
  label->setPixmap(image);
  set_colours(label, background);
  return label;
}

QLabel* link_label(QWidget* parent, const QString& text, const QFont& font,
                   const QColor& text_colour, const QColor& background) {
  auto* label = new LinkLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(
      QStringLiteral("<a href=\"#\" style=\"color:%1; text-decoration:underline;\">%2</a>")
          .arg(text_colour.name(), text.toHtmlEscaped().replace(' ', "&nbsp;")));
  label->setFont(font);
  set_colours(label, background, text_colour);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setFocusPolicy(Qt::TabFocus);
  label->setAccessibleName(text.trimmed());
  label->setContextMenuPolicy(Qt::PreventContextMenu);
  use_accessible_of();
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

void mark_decoration(QWidget* widget) {
  use_accessible_of();
  widget->setProperty(DECORATION, true);
}

void mark_status(QLabel* label) {
  use_accessible_of();
  label->setProperty(STATUS, true);
}

void mark_busy(QProgressBar* bar) {
  use_accessible_of();
  bar->setProperty(BUSY, true);
}

void announce(QWidget* source, const QString& text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (!source || text.isEmpty()) return;
  QAccessibleAnnouncementEvent event(source, text);
  event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
  QAccessible::updateAccessibility(&event);
#else
  (void)source;
  (void)text;
#endif
}

}  // namespace olvaro
