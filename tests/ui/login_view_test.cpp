#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "state/app_dir.h"
#include "state/session.h"
#include "ui_support.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

QString plain_text(const QLabel* label) {
  if (label->textFormat() != Qt::RichText) return label->text();
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText().replace(QChar(0x00A0), QChar(' '));
}

const char* const FEATURE_TEXTS[] = {
    "150+ Module - E-Mail, Kalender, Smart Home, Finanzen, News u.v.m.",
    "KI-Aktionen: liest & schreibt E-Mails, verwaltet deinen Kalender, steuert deinen PC",
    "Natuerliche Sprachsteuerung mit ElevenLabs-Stimme",
    "Einmalig 27 EUR - kein Abo, keine Folgekosten",
};

void write_wordmark(const fs::path& dir, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor("#162447"));
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "olvaro_wordmark.png").string())));
}

class LoginView : public test::UiTest {
 protected:
  QLineEdit* email() const { return find<QLineEdit>("email_entry"); }
  QLineEdit* password() const { return find<QLineEdit>("pw_entry"); }
  QCheckBox* terms_box() const { return find<QCheckBox>("terms_box"); }
  QPushButton* login_button() const { return find<QPushButton>("login_btn"); }
  QLabel* status() const { return find<QLabel>("status_line"); }

  QLabel* label_with_text(const QString& text) const {
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (plain_text(label) == text) return label;
    }
    ADD_FAILURE() << "no label " << text.toStdString();
    return nullptr;
  }

  // The widget's rectangle in window coordinates.
  QRect in_window(const QWidget* widget) const {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
  }

  void fill_in(const QString& address, const QString& secret, bool accept) {
    QTest::keyClicks(email(), address);
    QTest::keyClicks(password(), secret);
    terms_box()->setChecked(accept);
  }

  // Clicks the login button and lets its queued action run.
  void click_login() {
    QTest::mouseClick(login_button(), Qt::LeftButton);
    QCoreApplication::processEvents();
  }
};

TEST_F(LoginView, SetsUpTheWindow) {
  open_app();
  EXPECT_EQ(window->windowTitle(), "GetOlvaro");
  EXPECT_EQ(window->size(), QSize(900, 700));
  EXPECT_EQ(window->minimumSize(), QSize(900, 700));
  EXPECT_EQ(window->maximumSize(), QSize(900, 700));
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor("#ffffff"));
  EXPECT_EQ(window->focusWidget(), email());
  EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(
      password()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password()),
      '*');
  EXPECT_TRUE(status()->text().isEmpty());
  EXPECT_TRUE(login_button()->isEnabled());
  EXPECT_FALSE(terms_box()->isChecked());
  EXPECT_TRUE(terms_box()->text().isEmpty());
}

// The native macOS style needs the cocoa platform's window server: on any other platform (these
// tests run offscreen, also on a Mac) the themed controls keep the application's style.
TEST_F(LoginView, ThemedControlsTakeTheNativeStyleOnlyOnCocoa) {
  open_app();
  ASSERT_NE(QGuiApplication::platformName(), "cocoa");
  for (QWidget* control : std::vector<QWidget*>{email(), terms_box(), login_button()}) {
    EXPECT_EQ(control->style(), QApplication::style()) << control->objectName().toStdString();
  }
  // The password field's style sheet wraps the style it has.
  EXPECT_NE(password()->style()->name(), "macos");
  // The Mac's style draws a push button taller than its large size (32 pixels) as a square bevel
  // button unless it keeps the normal size (qmacstyle_mac.mm, cocoaControlType): the login button,
  // taller than its hint, keeps the rounded push button.
  ASSERT_GT(login_button()->height(), login_button()->sizeHint().height());
  EXPECT_TRUE(login_button()->testAttribute(Qt::WA_MacNormalSize));
}

TEST_F(LoginView, PlacesTheElementsFromTheTopDown) {
  test::write_frames(resources, 1, 3);
  write_wordmark(resources, 120, 30);
  open_app();

  EXPECT_EQ(in_window(find<QLabel>("orb_label")), QRect(166, 0, 8, 8));
  EXPECT_EQ(in_window(find<QLabel>("wordmark")), QRect(900 - 24 - 120, 18, 120, 30));

  const QRect email_label = in_window(label_with_text("E-Mail-Adresse"));
  const QRect email_entry = in_window(email());
  const QRect password_label = in_window(label_with_text("Passwort"));
  const QRect password_entry = in_window(password());
  const QRect box = in_window(terms_box());
  const QRect terms_link = in_window(find<QLabel>("terms_link"));
  const QRect button = in_window(login_button());
  const QRect hint = in_window(label_with_text(
      "Nach der Anmeldung wird Olvaro automatisch eingerichtet und ist direkt einsatzbereit."));
  const QRect status_line = in_window(status());
  const QRect heading = in_window(label_with_text("Das bekommst du mit GetOlvaro"));
  const QRect buy_link = in_window(find<QLabel>("buy_link"));
  const QRect no_access = in_window(label_with_text("Noch keinen Zugang?"));

  EXPECT_EQ(email_label.top(), 18 + 30 + 16);
  for (const QRect& across : {email_label, email_entry, password_label, password_entry, button}) {
    EXPECT_EQ(across.left(), 340 + 32);
    EXPECT_EQ(across.width(), 496);
  }
  EXPECT_EQ(email_entry.top(), email_label.bottom() + 1 + 4);
  EXPECT_EQ(password_label.top(), email_entry.bottom() + 1 + 14);
  EXPECT_EQ(password_entry.top(), password_label.bottom() + 1 + 4);
  EXPECT_EQ(box.top(), password_entry.bottom() + 1 + 16);
  EXPECT_EQ(box.left(), 340 + 32);
  EXPECT_EQ(terms_link.left(), box.right() + 1 + 4);
  EXPECT_EQ(button.top(), std::max(box.bottom(), terms_link.bottom()) + 1 + 16);
  EXPECT_EQ(hint.top(), button.bottom() + 1 + 5);
  EXPECT_LE(hint.width(), 496);
  EXPECT_EQ(status_line.top(), hint.bottom() + 1 + 5);
  QLineEdit plain_entry;
  plain_entry.setFont(email()->font());
  EXPECT_EQ(email_entry.height(), plain_entry.sizeHint().height() + 6) << "inner space 3";

  EXPECT_EQ(heading.top(), status_line.bottom() + 1 + 16 + 1 + 16);
  EXPECT_EQ(heading.left(), 340 + 32);
  for (const char* text : FEATURE_TEXTS) {
    const QLabel* feature = label_with_text(QString::fromUtf8(text));
    ASSERT_NE(feature, nullptr);
    const QLabel* bullet = feature->parentWidget()->findChild<QLabel*>();
    ASSERT_EQ(plain_text(bullet), "\u25CF");
    const QRect bullet_rect = in_window(bullet);
    const QRect text_rect = in_window(feature);
    EXPECT_EQ(bullet_rect.left(), 340 + 32) << text;
    EXPECT_EQ(bullet_rect.top(), text_rect.top()) << text;
    const int bullet_width = static_cast<int>(
        std::ceil(QFontMetricsF(bullet->font(), bullet).horizontalAdvance(u'\u25CF')));
    EXPECT_EQ(text_rect.left(), bullet_rect.left() + bullet_width + 8)
        << text << ": right beside its bullet";
    EXPECT_LE(text_rect.width(), 470) << text;
  }
  EXPECT_EQ(no_access.top(), buy_link.top());
  EXPECT_EQ(buy_link.left(), no_access.right() + 1);
  EXPECT_EQ((no_access.left() + buy_link.right() + 1) / 2, 340 + 560 / 2)
      << "footer line centred at its natural width";
  EXPECT_LT(buy_link.bottom(), 700);
}

// The bullet's ink, found by its pixels, against the first line's x-height from the text font's
// own metrics, to within one pixel of the screen.
TEST_F(LoginView, EachBulletStandsLevelWithTheMiddleOfItsTextsFirstLine) {
  open_app();
  const qreal pixel = 1.0 / window->devicePixelRatio();
  for (const char* text : FEATURE_TEXTS) {
    QLabel* feature = label_with_text(QString::fromUtf8(text));
    ASSERT_NE(feature, nullptr);
    QLabel* bullet = feature->parentWidget()->findChild<QLabel*>();
    ASSERT_EQ(plain_text(bullet), "\u25CF");
    const QRectF ink = test::ink_box(bullet);
    ASSERT_FALSE(ink.isEmpty()) << text;
    const qreal bullet_middle = bullet->y() + ink.center().y();
    const QFontMetricsF metrics(feature->font(), feature);
    const qreal x_height_middle = feature->y() + metrics.ascent() - metrics.xHeight() / 2;
    EXPECT_NEAR(bullet_middle, x_height_middle, pixel)
        << text << " at " << feature->logicalDpiY() << " dpi, pixel ratio "
        << window->devicePixelRatio();
  }
}

TEST_F(LoginView, GivesEachTextItsFontAndColours) {
  open_app();
  struct Case {
    QString text;
    int points;
    bool bold;
    bool underline;
    const char* text_colour;
    const char* background;
  };
  const std::vector<Case> cases{
      {"E-Mail-Adresse", 9, false, false, "#3a3a3a", "#ffffff"},
      {"Passwort", 9, false, false, "#3a3a3a", "#ffffff"},
      {"Ich akzeptiere die Nutzungsbedingungen", 9, false, true, "#0066cc", "#ffffff"},
      {"Nach der Anmeldung wird Olvaro automatisch eingerichtet und ist direkt einsatzbereit.", 8,
       false, false, "#8a8a8a", "#ffffff"},
      {"Das bekommst du mit GetOlvaro", 10, true, false, "#161616", "#f5f7fb"},
      {"\u25CF", 6, false, false, "#0f8fd8", "#f5f7fb"},
      {"150+ Module - E-Mail, Kalender, Smart Home, Finanzen, News u.v.m.", 9, false, false,
       "#3a3a3a", "#f5f7fb"},
      {"KI-Aktionen: liest & schreibt E-Mails, verwaltet deinen Kalender, steuert deinen PC", 9,
       false, false, "#3a3a3a", "#f5f7fb"},
      {"Natuerliche Sprachsteuerung mit ElevenLabs-Stimme", 9, false, false, "#3a3a3a", "#f5f7fb"},
      {"Einmalig 27 EUR - kein Abo, keine Folgekosten", 9, false, false, "#3a3a3a", "#f5f7fb"},
      {"Noch keinen Zugang?", 9, false, false, "#5a5a5a", "#f3f3f3"},
      {" Jetzt GetOlvaro kaufen \u2192", 9, true, true, "#0066cc", "#f3f3f3"},
  };
  for (const Case& c : cases) {
    const QLabel* label = label_with_text(c.text);
    ASSERT_NE(label, nullptr);
    const std::string name = c.text.toStdString();
    EXPECT_EQ(label->font().family(), "Helvetica Neue") << name;
    EXPECT_EQ(label->font().pointSize(), c.points) << name;
    EXPECT_EQ(label->font().bold(), c.bold) << name;
    EXPECT_EQ(label->font().underline(), c.underline) << name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(c.text_colour)) << name;
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(c.background)) << name;
  }
  EXPECT_EQ(email()->font().pointSize(), 10);
  EXPECT_EQ(password()->font().pointSize(), 10);
  EXPECT_EQ(status()->palette().color(QPalette::WindowText), QColor("#c0392b"));
}

TEST_F(LoginView, MissingInputIsReportedAndNothingIsSent) {
  open_app();
  struct Case {
    QString email;
    QString password;
    bool accepted;
    const char* status;
  };
  const std::vector<Case> cases{
      {"", "", false, "Bitte E-Mail und Passwort eingeben."},
      {"anna@example.de", "", true, "Bitte E-Mail und Passwort eingeben."},
      {"", "geheim", true, "Bitte E-Mail und Passwort eingeben."},
      {"   ", "geheim", true, "Bitte E-Mail und Passwort eingeben."},
      {"anna@example.de", "geheim", false,
       "Bitte Nutzungsbedingungen akzeptieren, um fortzufahren."},
  };
  for (const Case& c : cases) {
    email()->clear();
    password()->clear();
    fill_in(c.email, c.password, c.accepted);
    click_login();
    EXPECT_EQ(status()->text().toStdString(), c.status) << c.email.toStdString();
    EXPECT_TRUE(login_button()->isEnabled());
  }
  EXPECT_TRUE(login.calls.empty());
}

TEST_F(LoginView, LogsInWithTheTrimmedAddressAndStartsTheSetup) {
  open_app();
  fill_in("  anna@example.de \t", "  ", true);
  click_login();

  ASSERT_EQ(login.calls.size(), 1u);
  EXPECT_EQ(login.calls[0].email, "anna@example.de");
  EXPECT_EQ(login.calls[0].password, "  ") << "a password of spaces counts and is sent as typed";
  const StoredSession stored = _load_session();
  ASSERT_TRUE(stored.present());
  EXPECT_EQ(*stored.token, "tok");
  EXPECT_EQ(*stored.device_session, "dev");
  EXPECT_EQ(email(), nullptr) << "the login view is gone";
  ASSERT_NE(find<QLabel>("setup_status"), nullptr);
  install.release();
  ASSERT_TRUE(install.wait_until_thread_ended());
  EXPECT_EQ(install.token(), "tok");
  EXPECT_EQ(install.device_session(), "dev");
}

TEST_F(LoginView, ASecondClickWaitingBehindTheFirstLogsInNoSecondTime) {
  open_app();
  fill_in("anna@example.de", "geheim", true);
  QTest::mouseClick(login_button(), Qt::LeftButton);
  QTest::mouseClick(login_button(), Qt::LeftButton);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(login.calls.size(), 1u);
  EXPECT_NE(find<QLabel>("setup_status"), nullptr);
}

TEST_F(LoginView, AFailedLoginShowsTheTextDrawnAfterMeldeAnAndKeepsTheInput) {
  open_app();
  login.fail("E-Mail oder Passwort falsch.");
  fill_in("anna@example.de", " geheim ", true);
  test::PaintRecorder recorder(status(), [this] {
    return status()->text().toStdString() + (login_button()->isEnabled() ? "" : " (disabled)");
  });
  click_login();

  EXPECT_EQ(login.calls.size(), 1u);
  EXPECT_EQ(status()->text(), "E-Mail oder Passwort falsch.");
  const auto drawn = std::find(recorder.log.begin(), recorder.log.end(), "Melde an ... (disabled)");
  ASSERT_NE(drawn, recorder.log.end()) << "drawn before the request";
  ASSERT_NE(drawn + 1, recorder.log.end());
  EXPECT_EQ(drawn[1].rfind("E-Mail oder Passwort falsch.", 0), 0u);
  EXPECT_TRUE(login_button()->isEnabled());
  EXPECT_EQ(email()->text(), "anna@example.de");
  EXPECT_EQ(password()->text(), " geheim ");
  EXPECT_TRUE(terms_box()->isChecked());
  EXPECT_FALSE(_load_session().present());
}

TEST_F(LoginView, AWrappedFailurePushesThePanelsBelowDown) {
  open_app();
  const QLabel* heading = label_with_text("Das bekommst du mit GetOlvaro");
  const QLabel* no_access = label_with_text("Noch keinen Zugang?");
  const int heading_top = in_window(heading).top();
  const int footer_top = in_window(no_access).top();
  const int status_height = status()->height();

  login.fail("E-Mail oder Passwort falsch.");
  fill_in("anna@example.de", "geheim", true);
  click_login();
  EXPECT_EQ(status()->text(), "E-Mail oder Passwort falsch.");
  EXPECT_EQ(in_window(heading).top(), heading_top) << "a one-line text moves nothing";

  const std::string detail(
      "Dein Konto ist gesperrt, weil die Zahlung nicht bestaetigt wurde. Bitte melde dich beim "
      "Support, damit wir das gemeinsam klaeren koennen.");
  login.fail(detail);
  click_login();

  EXPECT_EQ(status()->text().toStdString(), detail);
  EXPECT_LE(status()->width(), 496);
  const int grown = status()->height() - status_height;
  EXPECT_GT(grown, status()->fontMetrics().height() / 2) << "wrapped onto further lines";
  EXPECT_EQ(in_window(heading).top(), heading_top + grown);
  EXPECT_EQ(in_window(no_access).top(), footer_top + grown);
  EXPECT_EQ(window->size(), QSize(900, 700));
  EXPECT_EQ(find<QWidget>("right_panel")->size(), QSize(560, 700));
}

TEST_F(LoginView, ReturnOrTheKeypadsEnterInEitherFieldLogsInLikeTheButton) {
  int expected = 0;
  for (const Qt::KeyboardModifiers keypad : {Qt::NoModifier, Qt::KeypadModifier}) {
    const Qt::Key key = keypad == Qt::NoModifier ? Qt::Key_Return : Qt::Key_Enter;
    for (const char* field : {"email_entry", "pw_entry"}) {
      open_app();
      login.fail("E-Mail oder Passwort falsch.");
      fill_in("anna@example.de", "geheim", true);
      find<QLineEdit>(field)->setFocus();
      QTest::keyClick(find<QLineEdit>(field), key, keypad);
      EXPECT_EQ(status()->text(), "E-Mail oder Passwort falsch.") << field << " " << key;
      EXPECT_EQ(login.calls.size(), ++expected) << field << " " << key;
    }
  }
}

// Disabling the focused button would move the focus on to the next control (the terms link, on a
// Mac the e-mail field); while the login runs it stays where the user left it, or nowhere.
TEST_F(LoginView, TheFocusStaysWhereItWasWhileTheLoginRuns) {
  struct Case {
    const char* name;
    const char* focus;
    std::function<void()> log_in;
  };
  const std::vector<Case> cases{
      {"button clicked", "login_btn", [this] { click_login(); }},
      {"Space on the button", "login_btn",
       [this] {
         QTest::keyClick(login_button(), Qt::Key_Space);
         QCoreApplication::processEvents();
       }},
      {"Return in the password field", "pw_entry",
       [this] { QTest::keyClick(password(), Qt::Key_Return); }},
  };
  for (const Case& c : cases) {
    QPointer<QWidget> during;
    login_function = [&](const std::string& address, const std::string& secret) {
      during = QApplication::focusWidget();
      return login.function()(address, secret);
    };
    open_app();
    login.fail("E-Mail oder Passwort falsch.");
    fill_in("anna@example.de", "geheim", true);
    QWidget* left_at = find<QWidget>(c.focus);
    left_at->setFocus(Qt::TabFocusReason);
    c.log_in();
    ASSERT_EQ(status()->text(), "E-Mail oder Passwort falsch.") << c.name;
    EXPECT_TRUE(during == nullptr || during == left_at)
        << c.name << ": the focus went to " << (during ? during->objectName().toStdString() : "");
    EXPECT_EQ(QApplication::focusWidget(), left_at) << c.name << ": and comes back";
  }
}

TEST_F(LoginView, LinksOpenTheirPagesAndLeaveTheTermsBoxAlone) {
  use_server("https://getolvaro.test");
  open_app();
  test::Browser browser;
  QLabel* terms_link = find<QLabel>("terms_link");
  QLabel* buy_link = find<QLabel>("buy_link");
  EXPECT_EQ(terms_link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(buy_link->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(terms_link, Qt::RightButton);
  EXPECT_TRUE(browser.opened.empty()) << "only the primary button opens";
  for (const bool ticked : {false, true}) {
    terms_box()->setChecked(ticked);
    browser.opened.clear();
    QTest::mouseClick(terms_link, Qt::LeftButton);
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://getolvaro.test/agb",
                                                        "https://getolvaro.test/datenschutz"}));
    EXPECT_EQ(terms_box()->isChecked(), ticked);
  }
  browser.opened.clear();
  QTest::mouseClick(buy_link, Qt::LeftButton);
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://getolvaro.test/download"});
  EXPECT_EQ(window->focusWidget(), email()) << "links take no focus";
}

TEST_F(LoginView, TheHeroPanelFallsBackToTheLogoOrStaysDark) {
  const std::string logo = test::patterned_png_base64(160, 160);
  struct Case {
    const char* name;
    bool frames;
    bool broken_frame;
    bool logo;
    int shown;  // 1: a frame of the animation, -1: the logo, 0: nothing
  };
  const std::vector<Case> cases{
      {"frames", true, false, true, 1},
      {"no frames, logo", false, false, true, 0},
      {"no frames, no logo", false, false, false, 0},
      {"unreadable first frame, logo", true, true, true, -1},
      {"unreadable first frame, no logo", true, true, false, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(resources);
    fs::create_directories(resources);
    if (c.frames) test::write_frames(resources, 1, 3);
    if (c.broken_frame) test::write_file(resources / "orb_001.png", "broken");
    logo_b64 = c.logo ? logo : std::string("not a picture");
    open_app();
    const QLabel* orb = find<QLabel>("orb_label");
    ASSERT_NE(orb, nullptr);
    const QPixmap shown = orb->pixmap();
    if (c.shown > 0) {
      EXPECT_GE(test::frame_number(shown), c.shown) << c.name << ": one of the frames";
    } else if (c.shown < 0) {
      EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(logo)))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied))
          << c.name;
      EXPECT_EQ(in_window(orb), QRect(90, 0, 160, 160)) << c.name << ": top, centred";
    } else {
      EXPECT_TRUE(shown.isNull()) << c.name;
    }
  }
}

TEST_F(LoginView, WithoutTheWordmarkTheFormMovesUpByItsHeight) {
  write_wordmark(resources, 120, 30);
  open_app();
  const int with_wordmark = in_window(email()).top();
  fs::remove(resources / "olvaro_wordmark.png");
  open_app();
  EXPECT_EQ(find<QLabel>("wordmark"), nullptr);
  EXPECT_EQ(in_window(email()).top(), with_wordmark - 30);
}

TEST_F(LoginView, NamesTheControlsAndTabsThroughThemInOrder) {
  open_app();
  QLabel* terms_link = find<QLabel>("terms_link");
  QLabel* buy_link = find<QLabel>("buy_link");
  EXPECT_EQ(email()->accessibleName(), "E-Mail-Adresse");
  EXPECT_EQ(password()->accessibleName(), "Passwort");
  EXPECT_EQ(terms_box()->accessibleName(), "Nutzungsbedingungen akzeptieren");
  EXPECT_EQ(login_button()->accessibleName(), "Anmelden");
  EXPECT_EQ(terms_link->accessibleName(), "Ich akzeptiere die Nutzungsbedingungen");
  EXPECT_EQ(test::accessible_name(buy_link), "Jetzt GetOlvaro kaufen") << "without the arrow";
  // The terms link right after its box, as the layout puts it.
  const std::vector<QWidget*> order{email(),    password(),     terms_box(),
                                    terms_link, login_button(), buy_link};
  for (std::size_t i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
  }
}

// The pixels in and around a link, a few beyond its edges, as the window shows them.
QImage around(QWidget* window, const QWidget* link) {
  const QRect area(link->mapTo(window, QPoint(0, 0)), link->size());
  return window->grab(area.adjusted(-4, -4, 4, 4)).toImage();
}

// A mark around a link: changed pixels along each of its four edges, from two pixels inside the
// edge to four outside it, on at least half of the edge's length.
TEST_F(LoginView, AFocusedLinkShowsAFocusMarkAroundItThatGoesWithTheFocus) {
  open_app();
  for (const char* name : {"terms_link", "buy_link"}) {
    QLabel* link = find<QLabel>(name);
    login_button()->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const QImage unfocused = around(window, link);
    while (QApplication::focusWidget() != link) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCoreApplication::processEvents();
    const QImage focused = around(window, link);
    ASSERT_EQ(focused.size(), unfocused.size());
    const int ratio = static_cast<int>(focused.devicePixelRatio());
    const int w = link->width() * ratio, h = link->height() * ratio, edge = 4 * ratio;
    const auto changed = [&](int x, int y) { return focused.pixel(x, y) != unfocused.pixel(x, y); };
    // Along each edge: how many positions have a changed pixel across the band.
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = edge; x < edge + w; ++x) {
      bool t = false, b = false;
      for (int d = 0; d < edge + 2 * ratio; ++d) {
        t = t || changed(x, d);
        b = b || changed(x, focused.height() - 1 - d);
      }
      top += t;
      bottom += b;
    }
    for (int y = edge; y < edge + h; ++y) {
      bool l = false, r = false;
      for (int d = 0; d < edge + 2 * ratio; ++d) {
        l = l || changed(d, y);
        r = r || changed(focused.width() - 1 - d, y);
      }
      left += l;
      right += r;
    }
    EXPECT_GE(std::min(top, bottom), w / 2) << name << ": top " << top << ", bottom " << bottom;
    EXPECT_GE(std::min(left, right), h / 2) << name << ": left " << left << ", right " << right;

    QTest::keyClick(link, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), link) << name;
    if (std::string(name) == "terms_link") {
      EXPECT_EQ(around(window, link), unfocused) << name << ": the mark goes with the focus";
    }
  }
}

// Each key does what the focused control says: a link opens, the check box toggles with Space,
// the e-mail field takes a typed blank; everywhere else Return and the keypad's Enter log in, as
// the button's Space does.
TEST_F(LoginView, EachKeyDoesWhatTheFocusedControlSays) {
  use_server("https://getolvaro.test");
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                      {"Space", Qt::Key_Space, Qt::NoModifier}};
  struct Case {
    const char* focus;
    const char* on_return;  // also the keypad's Enter
    const char* on_space;
  };
  const Case cases[] = {
      {"email_entry", "logs in", "types a blank"},
      {"terms_box", "logs in", "unticks the box"},
      {"terms_link", "opens /agb /datenschutz", "opens /agb /datenschutz"},
      {"buy_link", "opens /download", "opens /download"},
      {"login_btn", "logs in", "logs in"},
  };
  for (const Case& c : cases) {
    for (const Key& key : keys) {
      const std::string name = std::string(c.focus) + ", " + key.name;
      open_app();
      test::Browser browser;
      login.calls.clear();
      login.fail("E-Mail oder Passwort falsch.");
      fill_in("anna@example.de", "geheim", true);
      QWidget* target = find<QWidget>(c.focus);
      target->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), target) << name;
      QTest::keyClick(target, key.key, key.modifiers);
      QCoreApplication::processEvents();  // the button's click is queued

      std::string did;
      const auto add = [&did](const std::string& what) {
        if (!did.empty()) did += ", ";
        did += what;
      };
      if (!login.calls.empty()) add(login.calls.size() == 1 ? "logs in" : "logs in twice");
      if (!browser.opened.empty()) {
        std::string pages = "opens";
        for (const std::string& page : browser.opened) {
          pages += ' ';
          pages += page.substr(std::string("https://getolvaro.test").size());
        }
        add(pages);
      }
      if (!terms_box()->isChecked()) add("unticks the box");
      if (email()->text() != "anna@example.de") add("types a blank");
      EXPECT_EQ(did, key.key == Qt::Key_Space ? c.on_space : c.on_return) << name;
    }
  }
}

TEST_F(LoginView, AfterAFailedLoginTheNextKeyLeavesTheAddressAlone) {
  struct Case {
    const char* name;
    std::function<void()> log_in;
    const char* focus;  // where the focus is afterwards
  };
  const std::vector<Case> cases{
      {"button clicked",
       [this] {
         login_button()->setFocus(Qt::TabFocusReason);
         click_login();
       },
       "login_btn"},
      {"Space on the button",
       [this] {
         login_button()->setFocus(Qt::TabFocusReason);
         QTest::keyClick(login_button(), Qt::Key_Space);
         QCoreApplication::processEvents();
       },
       "login_btn"},
      {"Return in the password field",
       [this] {
         password()->setFocus(Qt::TabFocusReason);
         QTest::keyClick(password(), Qt::Key_Return);
       },
       "pw_entry"},
  };
  for (const Case& c : cases) {
    open_app();
    login.fail("E-Mail oder Passwort falsch.");
    fill_in("anna@example.de", "geheim", true);
    c.log_in();
    ASSERT_EQ(status()->text(), "E-Mail oder Passwort falsch.") << c.name;
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(c.focus)) << c.name;
    EXPECT_FALSE(email()->hasSelectedText()) << c.name;
    EXPECT_FALSE(password()->hasSelectedText()) << c.name;
    QTest::keyClicks(QApplication::focusWidget(), "x");
    EXPECT_EQ(email()->text(), "anna@example.de") << c.name;
  }
}

TEST_F(LoginView, AWordWiderThanTheLineBreaksWhenDrawnAndTheTextStaysAsGiven) {
  open_app();
  const std::string word = "https://getolvaro.de/" + std::string(230, 'a');
  const std::string detail = "Anmeldung gescheitert bei " + word + " (Code 7)";
  login.fail(detail);
  fill_in("anna@example.de", "geheim", true);
  click_login();

  EXPECT_EQ(status()->text().toStdString(), detail);
  EXPECT_EQ(test::accessible_name(status()).toStdString(), detail) << "read as written";
  const QRect line = in_window(status());
  EXPECT_LE(line.width(), 496);
  // The word alone needs this many lines, and the text before it one more.
  const QFontMetrics metrics(status()->font());
  const int lines = 1 + (metrics.horizontalAdvance(QString::fromStdString(word)) + 495) / 496;
  ASSERT_GE(lines, 4) << "the word alone on three lines at least";
  const QRectF ink = test::ink_box(status());
  EXPECT_GT(ink.height(), (lines - 1) * metrics.lineSpacing()) << "every line of it drawn";
  EXPECT_GE(status()->height(), lines * metrics.height()) << "the line grows down for all of it";
  EXPECT_EQ(window->size(), QSize(900, 700));
}

TEST_F(LoginView, TheStatusLineHoldsOneLineFromTheStartAndGrowsWithoutBeingSqueezed) {
  open_app();
  const QFontMetrics metrics(status()->font());
  const int empty = status()->height();
  EXPECT_GE(empty, metrics.height()) << "one line's height before any text";
  const QLabel* heading = label_with_text("Das bekommst du mit GetOlvaro");
  const QLabel* no_access = label_with_text("Noch keinen Zugang?");
  const int heading_top = in_window(heading).top();
  fill_in("anna@example.de", "geheim", true);

  login.fail("E-Mail oder Passwort falsch.");
  click_login();
  EXPECT_EQ(status()->height(), empty) << "the first text moves nothing";
  EXPECT_EQ(in_window(heading).top(), heading_top);

  std::string detail = "Zeile 1";
  for (int i = 2; i <= 45; ++i) detail += "\nZeile " + std::to_string(i);
  login.fail(detail);
  click_login();
  ASSERT_EQ(status()->text().toStdString(), detail);
  EXPECT_GE(status()->height(), 45 * metrics.height()) << "all 45 lines, none squeezed away";
  EXPECT_GT(test::ink_box(status()).bottom(), 44 * metrics.lineSpacing()) << "the 45th drawn";
  const QRect status_line = in_window(status());
  EXPECT_EQ(in_window(heading).top(), status_line.bottom() + 1 + 16 + 1 + 16);
  EXPECT_GT(in_window(no_access).top(), in_window(heading).bottom()) << "the footer below it";
  EXPECT_EQ(window->size(), QSize(900, 700));
  EXPECT_EQ(find<QWidget>("right_panel")->size(), QSize(560, 700));
}

TEST_F(LoginView, ReturnDuringTheSetupViewDoesNothing) {
  open_app();
  run_setup_flow();
  QLabel* setup_status = find<QLabel>("setup_status");
  ASSERT_NE(setup_status, nullptr);
  QTest::keyClick(window, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(login.calls.empty());
  EXPECT_EQ(setup_status->text(), "Starte ...");
  EXPECT_EQ(window->size(), QSize(460, 250));
  EXPECT_EQ(email(), nullptr);
}

}  // namespace
}  // namespace olvaro
