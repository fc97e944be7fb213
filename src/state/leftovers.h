#pragma once

#include <string>

namespace olvaro {

// A hidden name for a file being written, which no other writer uses: ".olvaro-" and twelve
// random letters and digits.
std::string temporary_name();

// The mkstemp template of a capture of the setup script's output stream ("stdout", "stderr") in
// folder.
std::string capture_template(const std::string& folder, const char* stream);

// Removes from the open folder dir what a cut-short run of the launcher left there: files under
// the names above, and nothing else. Never fails.
void remove_leftovers(int dir) noexcept;

}  // namespace olvaro
