#include "ui/ui_module.h"

namespace olvaro {
namespace {
bool offer_update(const Session&, const std::string&, const std::string&) {
  return false;
}
void show_announcement(const std::string&, const std::string&) {}
void show_error(const std::string&, const std::string&) {}
void run_main_window(const std::optional<Session>&) {}
const UiModule MODULE{offer_update, show_announcement, show_error, run_main_window};
}  // namespace
}  // namespace olvaro

extern "C" const olvaro::UiModule* olvaro_ui_module() {
  return &olvaro::MODULE;
}
