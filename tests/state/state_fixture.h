// The fixture of the state tests: a temporary HOME of their own.
#pragma once

#include "temp_home.h"

namespace olvaro {

class StateTest : public test::TempHome {};

}  // namespace olvaro
