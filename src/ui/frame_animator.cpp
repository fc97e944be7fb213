#include "ui/frame_animator.h"

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace olvaro {
namespace {

// Writes number for a format spec of "", "d", "Nd" or "0Nd"; false for any other spec.
bool format_number(std::string_view spec, int number, std::string& out) {
  if (spec.empty()) {
    out += std::to_string(number);
    return true;
  }
  if (spec.front() != ':' || spec.back() != 'd') return false;
  spec = spec.substr(1, spec.size() - 2);
  const bool zero_pad = !spec.empty() && spec.front() == '0';
  if (zero_pad) spec.remove_prefix(1);
  int width = 0;
  for (const char c : spec) {
    if (c < '0' || c > '9' || width > 99) return false;
    width = width * 10 + (c - '0');
  }
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, zero_pad ? "%0*d" : "%*d", width, number);
  out += buffer;
  return true;
}

}  // namespace

std::string format_frame_path(std::string_view pattern, int number) {
  std::string out;
  bool placed = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
      out += c;
      ++i;
    } else if (c == '{' && !placed) {
      const std::size_t close = pattern.find('}', i);
      if (close == std::string_view::npos ||
          !format_number(pattern.substr(i + 1, close - i - 1), number, out)) {
        break;
      }
      placed = true;
      i = close;
    } else if (c == '{' || c == '}') {
      placed = false;
      break;
    } else {
      out += c;
    }
  }
  if (!placed) throw std::invalid_argument("Ungueltiges Dateimuster: " + std::string(pattern));
  return out;
}

FrameAnimator::FrameAnimator(QLabel* widget_, std::string_view path_pattern, int count,
                             int delay_ms_)
    : widget(widget_), delay_ms(delay_ms_) {
  for (int number = 1; number <= count; ++number) {
    const std::string path = format_frame_path(path_pattern, number);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) break;
    QImage image;
    if (!image.load(QString::fromStdString(path))) {
      throw std::runtime_error("Bild nicht lesbar: " + path);
    }
    frames.push_back(QPixmap::fromImage(image));
  }
}

void FrameAnimator::start() {
  if (!frames.empty()) _tick();
}

void FrameAnimator::_tick() {
  if (!widget) return;
  widget->setPixmap(frames[_idx]);
  _idx = (_idx + 1) % frames.size();
  if (!_job) {
    _job = std::make_unique<QTimer>();
    _job->setSingleShot(true);
    QObject::connect(_job.get(), &QTimer::timeout, _job.get(), [this] { _tick(); });
  }
  _job->start(delay_ms);
}

}  // namespace olvaro
