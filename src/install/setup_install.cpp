#include "install/setup_install.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "install/disk_room.h"
#include "install/setup_script.h"
#include "install/unzip.h"
#include "state/app_dir.h"
#include "state/descriptor.h"
#include "state/install_marker.h"
#include "state/private_dir.h"
#include "state/replace_file.h"

namespace olvaro {
namespace fs = std::filesystem;
namespace {

// Saves the downloaded package whole, so that nothing else ever reads half an archive; a package
// that would leave the volume less than its margin is refused before anything is written.
void save_archive(const fs::path& archive, const std::string& package) {
  const fs::path folder = archive.parent_path();
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::uint64_t needed = package.size() + ROOM_MARGIN;
  if (dir.get() >= 0) {
    const std::uint64_t room = room_before_writing(dir.get(), folder);
    if (room < needed) disk_too_full(folder, needed, room);
  }
  try {
    replace_file(archive, package);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_space_on_device || dir.get() < 0) throw;
    disk_too_full(folder, needed, free_room(dir.get()));
  }
}

std::string local_timestamp_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
  return format_local_timestamp(local, static_cast<long>(since_epoch.count() % 1'000'000));
}

}  // namespace

std::string format_local_timestamp(const std::tm& local, long microseconds) {
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string timestamp = text;
  if (microseconds != 0) {
    std::snprintf(text, sizeof text, ".%06ld", microseconds);
    timestamp += text;
  }
  return timestamp;
}

void install_setup_package(const std::string& package, const StatusCallback& status_cb,
                           std::chrono::milliseconds script_limit) {
  make_private_directory(APP_DIR);
  make_private_directory(INSTALL_DIR);
  const fs::path archive = APP_DIR / "olvaro_setup.zip";
  save_archive(archive, package);

  status_cb(STAGE_UNPACK);
  unzip_archive(archive, INSTALL_DIR);

  const fs::path script = INSTALL_DIR / "setup.sh";
  std::error_code unknown;
  if (fs::exists(script, unknown)) {
    status_cb(STAGE_SETUP_SCRIPT);
    run_setup_script(script, INSTALL_DIR, script_limit);
  }

  replace_file(install_marker_path(), local_timestamp_now());
}

}  // namespace olvaro
