#pragma once

#include <functional>
#include <string>

namespace olvaro {

// Receives each stage text of a download and installation.
using StatusCallback = std::function<void(const std::string& text)>;

}  // namespace olvaro
