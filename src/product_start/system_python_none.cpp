// The system's python3 on a system without the Mac's developer-tools stub (all but macOS).
#include "product_start/system_python.h"

namespace olvaro {

bool system_python_runs() {
  return true;
}

}  // namespace olvaro
