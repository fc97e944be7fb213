// Opening an app bundle through LaunchServices, so that it runs as an app of its own.

#include "product_start/launch_services.h"

#import <AppKit/AppKit.h>

#include <signal.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "process/spawn.h"
#include "product_start/shell_start.h"

namespace olvaro {
namespace {

NSString* ns_string(const std::string& text) {
  NSString* converted = [NSString stringWithUTF8String:text.c_str()];
  if (!converted) throw ProcessError(text + " ist kein UTF-8");
  return converted;
}

NSArray<NSRunningApplication*>* apps_with(const std::string& bundle_id) {
  return [NSRunningApplication runningApplicationsWithBundleIdentifier:ns_string(bundle_id)];
}

// NSRunningApplication updates its terminated flag on the main run loop, which the launcher
// does not run here: whether the process is gone is asked of the system instead.
bool ended_within(const std::vector<pid_t>& pids, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    bool running = false;
    for (const pid_t pid : pids) running = running || ::kill(pid, 0) == 0 || errno == EPERM;
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::optional<pid_t> running_app(const std::string& bundle_id) {
  @autoreleasepool {
    for (NSRunningApplication* app in apps_with(bundle_id)) {
      if (!app.terminated && app.processIdentifier > 0) return app.processIdentifier;
    }
  }
  return std::nullopt;
}

bool end_app(const std::string& bundle_id, std::chrono::seconds bound) {
  @autoreleasepool {
    NSArray<NSRunningApplication*>* apps = apps_with(bundle_id);
    std::vector<pid_t> pids;
    for (NSRunningApplication* app in apps) {
      if (app.processIdentifier > 0) pids.push_back(app.processIdentifier);
      [app terminate];
    }
    if (ended_within(pids, bound)) return true;
    for (NSRunningApplication* app in apps) [app forceTerminate];
    return ended_within(pids, bound);
  }
}

pid_t open_app(const std::filesystem::path& app, const std::vector<std::string>& arguments,
               std::chrono::seconds bound, Instance instance) {
  pid_t pid = -1;
  bool reported = true;
  std::string failure;
  @autoreleasepool {
    NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
    configuration.createsNewApplicationInstance = instance == Instance::new_one;
    configuration.activates = NO;
    configuration.addsToRecentItems = NO;
    // A launch that needs the user's word (the first of a downloaded app) asks for it; with NO it
    // would be refused without one. The report then waits for the answer.
    configuration.promptsUserIfNeeded = YES;
    NSMutableArray<NSString*>* list = [NSMutableArray array];
    for (const std::string& argument : arguments) [list addObject:ns_string(argument)];
    configuration.arguments = list;
    NSURL* url = [NSURL fileURLWithPath:ns_string(app.string()) isDirectory:YES];

    // The handler runs on a concurrent queue and may come after the bound: what it fills lives in
    // block storage, which stays alive with the handler.
    __block pid_t launched_pid = -1;
    __block NSString* error_text = nil;
    dispatch_semaphore_t report = dispatch_semaphore_create(0);
    [[NSWorkspace sharedWorkspace]
        openApplicationAtURL:url
               configuration:configuration
           completionHandler:^(NSRunningApplication* launched, NSError* error) {
             if (launched) launched_pid = launched.processIdentifier;
             if (!launched) error_text = error.localizedDescription;
             dispatch_semaphore_signal(report);
           }];
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    if (dispatch_semaphore_wait(report, dispatch_time(DISPATCH_TIME_NOW, wait)) != 0) {
      reported = false;
      failure =
          "hat seinen Start nicht innerhalb von " + std::to_string(bound.count()) + " s gemeldet";
    } else if (launched_pid > 0) {
      pid = launched_pid;
    } else {
      failure = std::string("konnte nicht gestartet werden: ") +
                (error_text ? error_text.UTF8String : "kein Prozess");
    }
  }
  if (!reported) throw LaunchNotReported(app.string() + " " + failure);
  if (pid <= 0) throw ProcessError(app.string() + " " + failure);
  return pid;
}

}  // namespace olvaro
