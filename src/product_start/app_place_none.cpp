// Outside the Mac the launcher is not moved: it runs from no bundle that could be.

#include "product_start/app_place.h"

namespace olvaro {

AppPlace app_place() {
  return {};
}

}  // namespace olvaro
