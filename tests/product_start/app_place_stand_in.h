// The launcher's place as the stand-in reader gives it, linked into the install tests in place of
// the system's.
#pragma once

#include "product_start/app_place.h"

namespace olvaro::test {

// What app_place() gives from now on.
void use_app_place(const AppPlace& place);

}  // namespace olvaro::test
