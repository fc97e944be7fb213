// The product app as an accessory application: NSApplication's event loop checks the app in with
// LaunchServices and receives the quit event that the system sends at logout (and that the
// launcher sends through NSRunningApplication's terminate).

#include "product_app/event_loop.h"

#import <AppKit/AppKit.h>

#include <sys/wait.h>

#include <cerrno>

namespace {

void (*quit_product)() = nullptr;
bool quitting = false;

}  // namespace

@interface ProductAppDelegate : NSObject <NSApplicationDelegate>
@end

@implementation ProductAppDelegate
// Answered later, once the shell has ended; meanwhile AppKit runs the run loop in the modal panel
// mode, one of the common modes in which the main queue's blocks run.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  if (!quitting) {
    quitting = true;
    quit_product();
  }
  return NSTerminateLater;
}
@end

int run_until_shell_ends(pid_t shell, void (*quit)(), void (*settled)()) {
  quit_product = quit;
  __block int status = -1;
  @autoreleasepool {
    [NSApplication sharedApplication];
    // No Dock icon and no menu bar of its own, as LSUIElement in the Info.plist says too.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    ProductAppDelegate* delegate = [[ProductAppDelegate alloc] init];
    NSApp.delegate = delegate;

    __block bool ended = false;
    void (^shell_ended)(void) = ^{
      if (ended) return;
      int got = 0;
      pid_t reaped;
      while ((reaped = ::waitpid(shell, &got, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (reaped == 0) return;
      ended = true;
      status = reaped == shell ? got : -1;
      if (quitting) {
        settled();
        [NSApp replyToApplicationShouldTerminate:YES];  // ends the process
        return;
      }
      [NSApp stop:nil];
      // stop: takes effect after the next event.
      [NSApp postEvent:[NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                          location:NSZeroPoint
                                     modifierFlags:0
                                         timestamp:0
                                      windowNumber:0
                                           context:nil
                                           subtype:0
                                             data1:0
                                             data2:0]
               atStart:YES];
    };
    dispatch_source_t exit_source =
        dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(shell),
                               DISPATCH_PROC_EXIT, dispatch_get_main_queue());
    dispatch_source_set_event_handler(exit_source, shell_ended);
    dispatch_resume(exit_source);
    // A shell that ended before the source was watching it.
    dispatch_async(dispatch_get_main_queue(), shell_ended);
    [NSApp run];
    dispatch_source_cancel(exit_source);
  }
  return status;
}
