// Whether the system's own python3 runs Python: on the Mac, /usr/bin/python3 belongs to the
// developer tools, and without them it is a stub that only asks to install them and ends with an
// error.
#pragma once

namespace olvaro {

inline constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";

// Whether SYSTEM_PYTHON runs Python: on the Mac when the developer tools are installed (their
// python3 exists, or `xcode-select -p` names their folder); on other systems always.
bool system_python_runs();

}  // namespace olvaro
