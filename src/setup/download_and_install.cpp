#include "setup/download_and_install.h"

#include "install/setup_install.h"
#include "product_start/running_product.h"
#include "server/api.h"

namespace olvaro {

void api_download_and_install(const std::string& token, const std::string& device_session,
                              const StatusCallback& status_cb) {
  const std::string package = download_setup_package(token, device_session, status_cb);
  // The installation replaces the running product's files: that product ends first.
  end_running_product();
  install_setup_package(package, status_cb);
}

}  // namespace olvaro
