#pragma once

#include <filesystem>

namespace olvaro {

// Where the launcher runs from, as the system tells it.
struct AppPlace {
  std::filesystem::path bundle;        // GetOlvaro.app; empty when the launcher runs from no bundle
  bool read_only = false;              // its volume cannot be written, as a mounted disk image
  bool translocated = false;           // macOS runs it from a randomised read-only place
  std::filesystem::path applications;  // the Applications folder the user can write to
};

// The place of this launcher: on the Mac the bundle and its volume; elsewhere no bundle.
AppPlace app_place();

// Whether bundle lies where App Translocation runs an app: <mount>/d/<name>.app with the mount in
// a folder AppTranslocation.
bool is_translocation_path(const std::filesystem::path& bundle);

}  // namespace olvaro
