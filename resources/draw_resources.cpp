// Draws the interface images into a folder:
//   QT_QPA_PLATFORM=offscreen olvaro_draw_resources FOLDER
// orb_001.png ... orb_036.png (the hero panel's animated orb) and olvaro_wordmark.png, each also
// at twice the pixel size for Retina screens (orb_001@2x.png ...), olvaro_logo.png (160 x 160,
// built into the program) and GetOlvaro.icns (the app icon).
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

constexpr double TAU = 2 * std::numbers::pi;
const QColor HERO("#0f1624");
const QColor CYAN("#2fd8ff");
const QColor BRIGHT_CYAN("#b8f6ff");

QColor with_alpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return colour;
}

void glow(QPainter& painter, QPointF centre, double radius, const QColor& colour, double alpha) {
  QRadialGradient gradient(centre, radius);
  gradient.setColorAt(0.0, with_alpha(colour, alpha));
  gradient.setColorAt(0.45, with_alpha(colour, alpha * 0.35));
  gradient.setColorAt(1.0, with_alpha(colour, 0.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, radius, radius);
}

void ring(QPainter& painter, QPointF centre, double radius, const QColor& colour, double width) {
  painter.setPen(QPen(colour, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);
}

void dot(QPainter& painter, QPointF centre, double radius, double angle, double size) {
  const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
  glow(painter, at, size * 3, CYAN, 0.6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(BRIGHT_CYAN);
  painter.drawEllipse(at, size, size);
}

// The disc of the logo and of the orb: dark blue, cyan rim, bright centre, rings with dots.
// phase in [0, 1) turns the rings and lets the glow breathe; 0 gives the still logo.
void disc(QPainter& painter, QPointF centre, double radius, double phase) {
  const double breath = 0.5 + 0.5 * std::sin(phase * TAU);
  QPainterPath clip;
  clip.addEllipse(centre, radius, radius);
  painter.save();
  painter.setClipPath(clip);
  QRadialGradient body(centre, radius);
  body.setColorAt(0.0, QColor("#123a6b"));
  body.setColorAt(0.6, QColor("#0b2048"));
  body.setColorAt(1.0, QColor("#071532"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(body);
  painter.drawEllipse(centre, radius, radius);
  glow(painter, centre, radius * (0.48 + 0.06 * breath), BRIGHT_CYAN, 0.85);
  glow(painter, centre, radius * 0.16, QColor("#ffffff"), 0.6);
  for (const double share : {0.42, 0.62, 0.8}) {
    ring(painter, centre, radius * share, with_alpha(CYAN, 0.35), 1.0);
  }
  dot(painter, centre, radius * 0.42, TAU * (0.10 + phase), radius * 0.028);
  dot(painter, centre, radius * 0.62, TAU * (0.55 - phase), radius * 0.032);
  dot(painter, centre, radius * 0.62, TAU * (0.95 - phase), radius * 0.022);
  dot(painter, centre, radius * 0.8, TAU * (0.30 + phase / 2), radius * 0.03);
  for (int i = 0; i < 6; ++i) {
    ring(painter, centre, radius - 1.5 - i * 1.6,
         with_alpha(CYAN, (0.9 - i * 0.15) * (0.8 + 0.2 * breath)), 1.8);
  }
  painter.restore();
}

QImage logo() {
  QImage image(160, 160, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  disc(painter, QPointF(80, 80), 78, 0.0);
  return image;
}

// A frame of the orb, 260 x 260 points drawn at scale pixels per point.
QImage orb_frame(int index, int count, int scale) {
  const double phase = static_cast<double>(index) / count;
  const double breath = 0.5 + 0.5 * std::sin(phase * TAU);
  QImage image(260 * scale, 260 * scale, QImage::Format_RGB32);
  image.fill(HERO);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  const QPointF centre(130, 130);
  glow(painter, centre, 118 + 8 * breath, CYAN, 0.22 + 0.1 * breath);
  disc(painter, centre, 82, phase);
  ring(painter, centre, 96 + 4 * breath, with_alpha(CYAN, 0.18 + 0.12 * breath), 1.0);
  dot(painter, centre, 98 + 4 * breath, TAU * phase, 2.2);
  dot(painter, centre, 98 + 4 * breath, TAU * (phase + 0.5), 1.6);
  return image;
}

// The wordmark, 150 x 40 points drawn at scale pixels per point.
QImage wordmark(int scale) {
  QImage image(150 * scale, 40 * scale, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(30);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  painter.setFont(font);
  painter.setPen(QColor("#162447"));
  painter.drawText(QRectF(30, 0, 120, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("olvaro"));
  disc(painter, QPointF(13, 20), 12, 0.0);
  return image;
}

// The app icon at size x size pixels: the orb on the rounded square of a macOS app icon, drawn
// on a grid of 1024 units (the square 824 units wide with a margin of 100).
QImage app_icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 1024.0, size / 1024.0);
  const QRectF square(100, 100, 824, 824);
  QPainterPath shape;
  shape.addRoundedRect(square, 185, 185);
  painter.setPen(Qt::NoPen);
  for (int spread = 12; spread > 0; spread -= 4) {  // a soft shadow below the square
    painter.setBrush(QColor(0, 0, 0, 18));
    painter.drawRoundedRect(square.translated(0, 10).adjusted(-spread, -spread, spread, spread),
                            185 + spread, 185 + spread);
  }
  QLinearGradient ground(square.topLeft(), square.bottomLeft());
  ground.setColorAt(0.0, QColor("#17233a"));
  ground.setColorAt(1.0, HERO);
  painter.setBrush(ground);
  painter.drawPath(shape);
  painter.setClipPath(shape);
  const QPointF centre(512, 512);
  glow(painter, centre, 400, CYAN, 0.3);
  disc(painter, centre, 290, 0.0);
  ring(painter, centre, 340, with_alpha(CYAN, 0.3), 4.0);
  dot(painter, centre, 345, TAU * 0.62, 9);
  return image;
}

QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void append_big_endian(QByteArray& out, quint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(static_cast<char>((value >> shift) & 0xff));
}

// An icns file: "icns", its whole length, then one entry per size, each its type, its length
// with these 8 bytes, and a PNG. The types macOS reads for 16 to 512 points, each also @2x.
QByteArray icns(const std::function<QImage(int)>& draw) {
  struct Entry {
    const char* type;
    int pixels;
  };
  const Entry entries[] = {{"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},
                           {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                           {"ic09", 512}, {"ic10", 1024}};
  QByteArray body;
  for (const Entry& entry : entries) {
    const QByteArray png = png_bytes(draw(entry.pixels));
    body.append(entry.type, 4);
    append_big_endian(body, static_cast<quint32>(png.size() + 8));
    body.append(png);
  }
  QByteArray file("icns");
  append_big_endian(file, static_cast<quint32>(body.size() + 8));
  return file + body;
}

bool save(const QImage& image, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

bool save_bytes(const QByteArray& bytes, const QDir& folder, const QString& name) {
  QFile file(folder.filePath(name));
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: olvaro_draw_resources FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  constexpr int frames = 36;
  bool ok = save(logo(), folder, QStringLiteral("olvaro_logo.png")) &&
            save(wordmark(1), folder, QStringLiteral("olvaro_wordmark.png")) &&
            save(wordmark(2), folder, QStringLiteral("olvaro_wordmark@2x.png")) &&
            save_bytes(icns(app_icon), folder, QStringLiteral("GetOlvaro.icns"));
  for (int i = 0; ok && i < frames; ++i) {
    ok = save(orb_frame(i, frames, 1), folder, QString::asprintf("orb_%03d.png", i + 1)) &&
         save(orb_frame(i, frames, 2), folder, QString::asprintf("orb_%03d@2x.png", i + 1));
  }
  return ok ? 0 : 1;
}
