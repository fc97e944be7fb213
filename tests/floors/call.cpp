// A program that calls one function of the floor that CALLS names. It links only where the
// library it is linked with stands on that floor.
#if CALLS_process
#include "process/spawn.h"
int main() {
  return olvaro::find_executable("sh", "/bin").empty() ? 1 : 0;
}
#elif CALLS_install
#include "install/setup_install.h"
int main() {
  olvaro::install_setup_package("", [](const std::string&) {});
}
#elif CALLS_product_start
#include "product_start/product_start.h"
int main() {
  olvaro::start_olvaro({});
}
#elif CALLS_server
#include "server/api.h"
int main() {
  olvaro::api_login("", "");
}
#elif CALLS_setup
#include "setup/download_and_install.h"
int main() {
  olvaro::api_download_and_install("", "", [](const std::string&) {});
}
#endif
