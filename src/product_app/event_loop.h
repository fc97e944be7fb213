#pragma once

#include <sys/types.h>

// The product app's side of the system: on the Mac an accessory application (no Dock icon, no
// menu) that checks in with LaunchServices and answers the system's quit events; elsewhere only
// the wait for the shell.
//
// Runs until the product's shell has ended and gives its wait status (-1 when it cannot be waited
// for). When the system asks the app to quit, as at logout, quit is called once and the quit is
// held back; once the shell has ended, settled is called and the quit goes on, which ends this
// process with status 0. quit may be called from a signal handler.
int run_until_shell_ends(pid_t shell, void (*quit)(), void (*settled)());
