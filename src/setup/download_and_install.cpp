#include "setup/download_and_install.h"

#include "install/setup_install.h"
#include "server/api.h"

namespace olvaro {

void api_download_and_install(const std::string& token, const std::string& device_session,
                              const StatusCallback& status_cb) {
  install_setup_package(download_setup_package(token, device_session, status_cb), status_cb);
}

}  // namespace olvaro
