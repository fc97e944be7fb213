#pragma once

#include <string>

#include "state/status_callback.h"

namespace olvaro {

// Downloads the account's setup package and installs it (reporting stages through status_cb).
void api_download_and_install(const std::string& token, const std::string& device_session,
                              const StatusCallback& status_cb);

}  // namespace olvaro
