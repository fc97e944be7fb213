#include "ui/frame_animator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ui/widgets.h"

namespace olvaro {
namespace {

// Writes number as the placeholder's conversion "", ":d", ":Nd" or ":0Nd" says; false for any
// other conversion.
bool format_number(std::string_view conversion, int number, std::string& out) {
  if (conversion.empty()) {
    out += std::to_string(number);
    return true;
  }
  if (conversion.front() != ':' || conversion.back() != 'd') return false;
  conversion = conversion.substr(1, conversion.size() - 2);
  const bool zero_pad = !conversion.empty() && conversion.front() == '0';
  if (zero_pad) conversion.remove_prefix(1);
  int width = 0;
  for (const char c : conversion) {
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
  const auto invalid = [&] {
    return std::invalid_argument("Ungültiges Dateimuster: " + std::string(pattern));
  };
  std::string out;
  bool placed = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '{' && c != '}') {
      out += c;
    } else if (i + 1 < pattern.size() && pattern[i + 1] == c) {
      out += c;
      ++i;
    } else {
      const std::size_t close = pattern.find('}', i);
      if (c == '}' || placed || close == std::string_view::npos ||
          !format_number(pattern.substr(i + 1, close - i - 1), number, out)) {
        throw invalid();
      }
      placed = true;
      i = close;
    }
  }
  if (!placed) throw invalid();
  return out;
}

FrameAnimator::FrameAnimator(QLabel* widget_, std::string_view path_pattern, int count,
                             int delay_ms_)
    : widget(widget_), delay_ms(delay_ms_) {
  std::vector<std::string> paths;
  for (int number = 1; number <= count; ++number) {
    std::string path = format_frame_path(path_pattern, number);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) break;
    paths.push_back(std::move(path));
  }
  // Decoding is most of a build of the login view (36 frames of 520 x 520 pixels on a Retina
  // screen): a few threads share it, and all are done before the first frame can be shown.
  const qreal ratio = widget ? widget->devicePixelRatio() : 1.0;
  std::vector<QImage> images(paths.size());
  std::atomic<std::size_t> next = 0;
  const auto decode = [&] {
    for (std::size_t i; (i = next++) < paths.size();) images[i] = read_picture(paths[i], ratio);
  };
  const std::size_t helpers = std::min<std::size_t>(
      {std::max(std::thread::hardware_concurrency(), 1u) - 1, paths.size() / 4, 7});
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(decode);
  } catch (const std::system_error&) {
    // Fewer helpers: this thread decodes what they would have.
  }
  decode();
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (images[i].isNull()) throw std::runtime_error("Bild nicht lesbar: " + paths[i]);
    frames.push_back(QPixmap::fromImage(std::move(images[i])));
  }
}

FrameAnimator::~FrameAnimator() {
  delete _job;
}

void FrameAnimator::start() {
  if (!frames.empty()) _tick();
}

void FrameAnimator::_tick() {
  if (!widget) return;
  widget->setPixmap(frames[_idx]);
  _idx = (_idx + 1) % frames.size();
  if (!_job) {
    _job = new QTimer(widget);
    _job->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a step must never come before its delay.
    _job->setTimerType(Qt::PreciseTimer);
    QObject::connect(_job, &QTimer::timeout, _job, [this] { _tick(); });
  }
  _job->start(delay_ms);
}

}  // namespace olvaro
