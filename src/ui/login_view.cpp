// The login view: its builder and the pieces it is made of.

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ui/app.h"
#include "ui/colours.h"
#include "ui/widgets.h"

namespace olvaro {
namespace {

constexpr int WRAP_WIDTH = 496;
constexpr int FEATURE_WRAP_WIDTH = 470;

const char* const FEATURE_TEXTS[] = {
    "150+ Module - E-Mail, Kalender, Smart Home, Finanzen, News u.v.m.",
    "KI-Aktionen: liest & schreibt E-Mails, verwaltet deinen Kalender, steuert deinen PC",
    "Natuerliche Sprachsteuerung mit ElevenLabs-Stimme",
    "Einmalig 27 EUR - kein Abo, keine Folgekosten",
};

QWidget* separator(QWidget* parent) {
  QWidget* line = panel(parent, LINE);
  line->setFixedHeight(1);
  return line;
}

// The bullet of a feature row, drawn so that the middle of its ink stands on the middle of the
// x-height of the text's first line beside it, both from the same top, at whatever fraction of a
// pixel the two fonts' metrics put it.
class Bullet : public QLabel {
 public:
  Bullet(QWidget* parent, const QFont& text_font) : QLabel(parent) {
    // Drawn, not read: a screen reader would say "black circle".
    mark_decoration(this);
    setText(QStringLiteral("\u25CF"));
    setTextFormat(Qt::PlainText);
    setFont(ui_font(6));
    set_colours(this, FEATURES, BULLET);
    const QFontMetricsF bullet(font(), parent);
    const QFontMetricsF beside(text_font, parent);
    _baseline =
        beside.ascent() - beside.xHeight() / 2 - bullet.boundingRect(text()[0]).center().y();
    const int above = static_cast<int>(std::ceil(_baseline - bullet.ascent()));
    setContentsMargins(0, std::max(0, above), 8, 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPointF(0, _baseline), text());
  }

 private:
  qreal _baseline;
};

// One line of the feature panel: a bullet level with the first line of the wrapped text.
QWidget* feature_row(QWidget* parent, const char* text) {
  QWidget* row = panel(parent, FEATURES);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QFont text_font = ui_font(9);
  auto* bullet = new Bullet(row, text_font);
  bullet->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(bullet, 0, Qt::AlignTop);
  layout->addWidget(
      text_label(row, QString::fromUtf8(text), text_font, BODY_TEXT, FEATURES, FEATURE_WRAP_WIDTH),
      1, Qt::AlignTop);
  // The text wraps narrower than the row is wide: what is left over stays to its right.
  layout->addStretch();
  return row;
}

}  // namespace

void App::_build_login_view() {
  if (!root) return;
  _clear();
  set_colours(root, WHITE);
  auto* window_layout = new QHBoxLayout(root);
  window_layout->setContentsMargins(0, 0, 0, 0);
  window_layout->setSpacing(0);

  QWidget* hero = panel(root, HERO);
  hero->setFixedSize(340, 700);
  window_layout->addWidget(hero);
  auto* hero_layout = new QVBoxLayout(hero);
  hero_layout->setContentsMargins(0, 0, 0, 0);
  auto* orb_label = new QLabel(hero);
  orb_label->setObjectName(QStringLiteral("orb_label"));
  orb_label->setFocusPolicy(Qt::NoFocus);
  mark_decoration(orb_label);
  set_colours(orb_label, HERO);
  hero_layout->addWidget(orb_label, 0, Qt::AlignHCenter | Qt::AlignTop);
  hero_layout->addStretch();
  _orb_animator.reset();
  _login_logo_img = QPixmap();
  try {
    _orb_animator = std::make_unique<FrameAnimator>(
        orb_label, _services.resource_path("orb_{:03d}.png"), 36, 80);
    _orb_animator->start();
  } catch (const std::exception&) {
    if (_logo_img) {
      _login_logo_img = QPixmap::fromImage(*_logo_img);
      orb_label->setPixmap(_login_logo_img);
    }
  }

  QWidget* right_panel = panel(root, WHITE);
  right_panel->setObjectName(QStringLiteral("right_panel"));
  right_panel->setFixedSize(560, 700);
  window_layout->addWidget(right_panel, 1);
  // Its content grows down past the panel's lower edge rather than being squeezed into it.
  QWidget* right = natural_height_column(right_panel, WHITE);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(0);

  QWidget* logo_row = panel(right, WHITE);
  auto* logo_row_layout = new QHBoxLayout(logo_row);
  logo_row_layout->setContentsMargins(24, 18, 24, 0);
  logo_row_layout->addStretch();
  _wordmark_img = load_picture(_services.resource_path("olvaro_wordmark.png"), root);
  if (!_wordmark_img.isNull()) {
    QLabel* wordmark = image_label(logo_row, _wordmark_img, WHITE);
    wordmark->setObjectName(QStringLiteral("wordmark"));
    wordmark->setAccessibleName(QStringLiteral("Olvaro"));
    logo_row_layout->addWidget(wordmark);
  }
  right_layout->addWidget(logo_row);

  QWidget* body = panel(right, WHITE);
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(32, 16, 32, 16);
  body_layout->setSpacing(0);
  right_layout->addWidget(body);

  const auto add_entry = [&](const QString& caption, int space_below) {
    body_layout->addWidget(text_label(body, caption, ui_font(9), BODY_TEXT, WHITE));
    body_layout->addSpacing(4);
    auto* entry = new QLineEdit(body);
    _theme(entry);
    entry->setFont(ui_font(10));
    entry->setTextMargins(0, 3, 0, 3);
    entry->setAccessibleName(caption);
    body_layout->addWidget(entry);
    body_layout->addSpacing(space_below);
    return entry;
  };
  _email_entry = add_entry(QStringLiteral("E-Mail-Adresse"), 14);
  _email_entry->setObjectName(QStringLiteral("email_entry"));
  _pw_entry = add_entry(QStringLiteral("Passwort"), 16);
  _pw_entry->setObjectName(QStringLiteral("pw_entry"));
  _pw_entry->setEchoMode(QLineEdit::Password);
  _pw_entry->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"

  QWidget* terms_row = panel(body, WHITE);
  auto* terms_layout = new QHBoxLayout(terms_row);
  terms_layout->setContentsMargins(0, 0, 0, 0);
  terms_layout->setSpacing(0);
  terms_var = new QCheckBox(terms_row);
  terms_var->setObjectName(QStringLiteral("terms_box"));
  terms_var->setAccessibleName(QStringLiteral("Nutzungsbedingungen akzeptieren"));
  _theme(terms_var);
  terms_layout->addWidget(terms_var);
  terms_layout->addSpacing(4);
  QLabel* terms_link =
      link_label(terms_row, QStringLiteral("Ich akzeptiere die Nutzungsbedingungen"),
                 ui_font(9, false, true), QColor(LINK_FG), WHITE);
  terms_link->setObjectName(QStringLiteral("terms_link"));
  QObject::connect(terms_link, &QLabel::linkActivated, &_receiver, [this] { _open_terms(); });
  terms_layout->addWidget(terms_link);
  terms_layout->addStretch();
  body_layout->addWidget(terms_row);
  body_layout->addSpacing(16);

  login_btn = new QPushButton(QStringLiteral("Anmelden"), body);
  login_btn->setObjectName(QStringLiteral("login_btn"));
  login_btn->setAccessibleName(QStringLiteral("Anmelden"));
  _theme(login_btn);
  login_btn->setMinimumHeight(login_btn->sizeHint().height() + 2 * 4);
  // Taller than its hint, the macOS style would draw a square bevel button in place of the
  // rounded push button, unless the button asks for the normal size.
  login_btn->setAttribute(Qt::WA_MacNormalSize);
  // Queued: the login may replace the view and so destroy the button that was clicked.
  QObject::connect(
      login_btn, &QPushButton::clicked, &_receiver, [this] { _on_login(); }, Qt::QueuedConnection);
  body_layout->addWidget(login_btn);

  body_layout->addSpacing(5);
  body_layout->addWidget(text_label(body,
                                    QStringLiteral("Nach der Anmeldung wird Olvaro automatisch "
                                                   "eingerichtet und ist direkt einsatzbereit."),
                                    ui_font(8), HINT_TEXT, WHITE, WRAP_WIDTH));
  body_layout->addSpacing(5);
  status_var = text_label(body, QString(), ui_font(9), ERROR_TEXT, WHITE, WRAP_WIDTH);
  status_var->setObjectName(QStringLiteral("status_line"));
  mark_status(status_var);
  body_layout->addWidget(status_var);

  right_layout->addWidget(separator(right));

  QWidget* features = panel(right, FEATURES);
  auto* features_layout = new QVBoxLayout(features);
  features_layout->setContentsMargins(32, 16, 32, 16);
  features_layout->setSpacing(0);
  features_layout->addWidget(text_label(features, QStringLiteral("Das bekommst du mit GetOlvaro"),
                                        ui_font(10, true), HEADING_TEXT, FEATURES));
  features_layout->addSpacing(8);
  for (const char* text : FEATURE_TEXTS) {
    features_layout->addSpacing(2);
    features_layout->addWidget(feature_row(features, text));
    features_layout->addSpacing(2);
  }
  right_layout->addWidget(features);

  right_layout->addWidget(separator(right));

  QWidget* footer = panel(right, FOOTER);
  auto* footer_layout = new QVBoxLayout(footer);
  footer_layout->setContentsMargins(0, 0, 0, 0);
  QWidget* foot_inner = panel(footer, FOOTER);
  auto* foot_inner_layout = new QHBoxLayout(foot_inner);
  foot_inner_layout->setContentsMargins(0, 8, 0, 8);
  foot_inner_layout->setSpacing(0);
  foot_inner_layout->addWidget(text_label(foot_inner, QStringLiteral("Noch keinen Zugang?"),
                                          ui_font(9), FOOTER_TEXT, FOOTER));
  QLabel* buy_link = link_label(foot_inner, QStringLiteral(" Jetzt GetOlvaro kaufen \u2192"),
                                ui_font(9, true, true), QColor(LINK_FG), FOOTER);
  buy_link->setObjectName(QStringLiteral("buy_link"));
  buy_link->setAccessibleName(QStringLiteral("Jetzt GetOlvaro kaufen"));  // read without the arrow
  QObject::connect(buy_link, &QLabel::linkActivated, &_receiver, [this] { _open_purchase_page(); });
  foot_inner_layout->addWidget(buy_link);
  footer_layout->addWidget(foot_inner, 0, Qt::AlignHCenter);
  right_layout->addWidget(footer);
  right_layout->addStretch();

  QWidget::setTabOrder(_email_entry, _pw_entry);
  QWidget::setTabOrder(_pw_entry, terms_var);
  QWidget::setTabOrder(terms_var, terms_link);
  QWidget::setTabOrder(terms_link, login_btn);
  QWidget::setTabOrder(login_btn, buy_link);

  delete _return_key;
  _return_key = new QShortcut(root);
  _return_key->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  QObject::connect(_return_key, &QShortcut::activated, &_receiver, [this] { _on_login(); });
  _email_entry->setFocus();
}

}  // namespace olvaro
