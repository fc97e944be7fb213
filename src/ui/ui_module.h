#pragma once

#include <optional>
#include <string>

#include "state/session.h"

// The interface is a module that the program loads only when a window or dialog is needed, so a
// start with nothing to show never loads or initialises the window toolkit.

namespace olvaro {

struct UiModule {
  // Asks whether to install the offered version, over a hidden window. On yes that window becomes
  // the main window, reinstalls in the setup view and runs until its event loop ends; gives true.
  bool (*offer_update)(const Session& session, const std::string& version,
                       const std::string& changelog);
  // Shows an information dialog over a hidden window that is destroyed afterwards.
  void (*show_announcement)(const std::string& title, const std::string& body);
  // Shows a modal error dialog, over the main window when one exists.
  void (*show_error)(const std::string& title, const std::string& text);
  // Opens the main window with the login view, or straight into the setup view for a session,
  // and runs its event loop to the end.
  void (*run_main_window)(const std::optional<Session>& setup_session);
  // Asks a yes/no question over a hidden window that is destroyed afterwards; true for yes.
  bool (*ask_question)(const std::string& title, const std::string& text);
};

}  // namespace olvaro

// The module's one exported symbol.
extern "C" const olvaro::UiModule* olvaro_ui_module();
