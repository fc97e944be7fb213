// The launcher's place on the Mac: the volume of its bundle, read with statfs. App Translocation
// mounts the app's folder read-only with nullfs (Security's libsecurity_translocate,
// SecTranslocateShared.cpp: fmount(NULLFS_FSTYPE, ..., MNT_RDONLY, ...)) and runs the app from
// the path is_translocation_path knows. SecTranslocateIsTranslocatedURL would say so directly,
// but it is no public API.

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "product_start/app_place.h"
#include "state/app_dir.h"
#include "state/resources.h"

namespace olvaro {

AppPlace app_place() {
  AppPlace place;
  const ResourceLocation& location = resource_location();
  if (!location.packaged) return place;
  place.bundle = location.directory.parent_path().parent_path();  // X.app/Contents/Resources
  struct statfs volume {};
  if (::statfs(place.bundle.c_str(), &volume) == 0) {
    place.read_only = (volume.f_flags & MNT_RDONLY) != 0;
    place.translocated = place.read_only && std::strcmp(volume.f_fstypename, "nullfs") == 0 &&
                         is_translocation_path(place.bundle);
  }
  // /Applications is writable for an administrator; any other user gets ~/Applications, which
  // Finder also shows as "Programme". APP_DIR is ~/Library/Application Support/GetOlvaro.
  place.applications = "/Applications";
  if (::access("/Applications", W_OK) != 0) {
    place.applications = APP_DIR.parent_path().parent_path().parent_path() / "Applications";
  }
  return place;
}

}  // namespace olvaro
