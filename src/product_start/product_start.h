#pragma once

#include <functional>
#include <optional>
#include <string>

namespace olvaro {

// Shows a modal error dialog with a title and a text; handed in by the interface.
using ErrorDialog = std::function<void(const std::string& title, const std::string& text)>;

// One word as one /bin/sh word.
std::string shell_quote(const std::string& word);

// The text of the missing-interpreter dialog.
std::string missing_python_text();

// The first python3 on the launcher's own PATH (the system default path when PATH is unset),
// logged; nothing when none is found.
std::optional<std::string> _resolve_install_python();

// Starts olvaro_morgen.py then olvaro_voice.py through /bin/sh in the background, output to
// olvaro_stderr.log. Never waits; a failed start goes to the debug log, a missing interpreter to
// show_error_dialog, so only std::bad_alloc and what show_error_dialog throws pass on.
void start_olvaro(const ErrorDialog& show_error_dialog);

}  // namespace olvaro
