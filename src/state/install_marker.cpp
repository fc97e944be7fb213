#include "state/install_marker.h"

#include <sys/stat.h>

#include "state/app_dir.h"

namespace olvaro {

std::filesystem::path install_marker_path() {
  return INSTALL_DIR / ".setup_complete";
}

bool is_already_installed() noexcept {
  struct stat info {};
  return ::stat(install_marker_path().c_str(), &info) == 0;
}

}  // namespace olvaro
