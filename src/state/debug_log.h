#pragma once

#include <string_view>

namespace olvaro {

// Appends text and one line feed to launcher_debug.log; never fails.
void _debug_log(std::string_view text) noexcept;

}  // namespace olvaro
