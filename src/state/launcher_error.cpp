#include "state/launcher_error.h"

namespace olvaro {
namespace {

std::string without_nul(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      shown += "\xEF\xBF\xBD";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

LauncherError::LauncherError(const std::string& text) : std::runtime_error(without_nul(text)) {}

}  // namespace olvaro
