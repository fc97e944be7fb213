#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace olvaro {

// How long a running product has to end when it is asked to, before it is ended for good.
inline constexpr std::chrono::seconds PRODUCT_ENDING_BOUND{5};

// The product an earlier start left running: its shell's pid, or on the Mac the product app's;
// nothing when none runs.
std::optional<pid_t> running_product();

// Records the shell just started as the running product: its pid and start time, in the
// application directory. A failure only goes to the debug log.
void record_running_product(pid_t shell);

// Ends the running product, if any: asks it to end, ends it for good after PRODUCT_ENDING_BOUND
// and returns once it is gone. Writes what it did to the debug log; never throws but
// std::bad_alloc.
void end_running_product();

}  // namespace olvaro
