#pragma once

namespace olvaro {

// The logo, a 160 x 160 RGBA PNG, as one line of base64 text built into the program.
extern const char LOGO_B64[];

}  // namespace olvaro
