#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "product_start/product_start.h"

namespace olvaro {

// Asks a yes/no question with a title and a text; true for yes. Handed in by the interface.
using YesNoQuestion = std::function<bool(const std::string& title, const std::string& text)>;

// Starts the app bundle at the path as an app of its own; throws ProcessError.
using AppStart = std::function<void(const std::filesystem::path& app)>;

// When the launcher runs from a read-only volume or translocated, offers to move it to the
// Applications folder. On yes it is copied there (over an earlier copy), the copy is started and
// the answer is true: this launcher ends. No offer, no, or a failure (shown with show_error)
// give false: the launcher goes on as it would have.
bool offer_to_move(const YesNoQuestion& ask, const AppStart& start, const ErrorDialog& show_error);

}  // namespace olvaro
