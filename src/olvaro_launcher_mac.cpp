// The launcher's entry: decides from the local state which road this start takes.

#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "process/spawn.h"
#include "product_start/app_move.h"
#include "product_start/launch_services.h"
#include "product_start/product_start.h"
#include "server/checks.h"
#include "server/http.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/resources.h"
#include "state/session.h"
#include "ui/ui_module.h"

namespace olvaro {
namespace {

std::filesystem::path ui_module_path() {
  const ResourceLocation& location = resource_location();
#if defined(__APPLE__)
  constexpr const char* name = "libolvaro_ui.dylib";
#else
  constexpr const char* name = "libolvaro_ui.so";
#endif
  return location.packaged ? location.directory.parent_path() / "PlugIns" / name
                           : location.directory / name;
}

// Loads the interface module on first need; ends the launcher when it is missing.
const UiModule& ui() {
  static const UiModule* module = [] {
    const std::string path = ui_module_path().string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<const UiModule* (*)()>(::dlsym(handle, "olvaro_ui_module"))
               : nullptr;
    if (!entry) {
      std::fprintf(stderr, "GetOlvaro: Die Oberfläche konnte nicht geladen werden (%s).\n",
                   ::dlerror());
      std::_Exit(1);
    }
    return entry();
  }();
  return *module;
}

// A member of the announcement as dialog text: the fallback when absent or empty (null, false,
// zero or the empty text); any other value that is not a text is shown as JSON.
std::string announcement_text(const Announcement& announcement, const char* member,
                              const char* fallback) {
  const auto it = announcement.find(member);
  if (it == announcement.end() || it->is_null() || (it->is_boolean() && !it->get<bool>()) ||
      (it->is_number() && it->get<double>() == 0.0) ||
      (it->is_string() && it->get_ref<const std::string&>().empty())) {
    return fallback;
  }
  return it->is_string() ? it->get<std::string>() : it->dump();
}

void returning_user_road(const Session& session) {
  if (const auto offer = check_for_update()) {
    if (ui().offer_update(session, offer->version, offer->changelog)) return;
  }
  if (const auto announcement = check_announcement()) {
    ui().show_announcement(announcement_text(*announcement, "title", "GetOlvaro"),
                           announcement_text(*announcement, "body", ""));
    const auto id = announcement->find("id");
    _mark_announcement_seen(id == announcement->end() ? nlohmann::json("") : *id);
  }
  start_olvaro(
      [](const std::string& title, const std::string& text) { ui().show_error(title, text); });
}

// The launcher's copy in the Applications folder, started as an app of its own.
void start_moved_app(const std::filesystem::path& app) {
#if defined(__APPLE__)
  open_app(app, {}, std::chrono::seconds(10), Instance::new_one);
#else
  throw ProcessError(app.string() + " wird nur auf dem Mac so gestartet");
#endif
}

void main() {
  if (offer_to_move(ui().ask_question, start_moved_app, ui().show_error)) return;
  const StoredSession stored = _load_session();
  if (!stored.present()) {
    ui().run_main_window(std::nullopt);
    return;
  }
  const Session session{*stored.token, *stored.device_session};
  if (is_already_installed()) {
    returning_user_road(session);
  } else {
    ui().run_main_window(session);
  }
}

}  // namespace
}  // namespace olvaro

int main() {
  // Ignored SIGCHLD is inherited across exec, and with it the kernel reaps the setup script
  // before it can be waited for.
  std::signal(SIGCHLD, SIG_DFL);
  olvaro::open_standard_streams();
  olvaro::init_module_constants();
  olvaro::http_global_init();
  olvaro::main();
  // A setup worker may still be running when the window has gone: end at once, without running
  // static destructors or library clean-up under its feet.
  std::fflush(nullptr);
  std::_Exit(0);
}
