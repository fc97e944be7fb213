#include "install/setup_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "install/setup_script.h"
#include "install/unzip.h"
#include "state/app_dir.h"
#include "state/install_marker.h"

namespace olvaro {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void write_failure(const fs::path& path, int error) {
  throw fs::filesystem_error("Datei kann nicht geschrieben werden", path,
                             std::error_code(error, std::generic_category()));
}

// Replaces the file's content with data.
void write_whole_file(const fs::path& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) write_failure(path, errno);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int error = errno;
      ::close(fd);
      write_failure(path, error);
    }
    done += static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0) write_failure(path, errno);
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
  fs::create_directories(APP_DIR);
  fs::create_directories(INSTALL_DIR);
  const fs::path archive = APP_DIR / "olvaro_setup.zip";
  write_whole_file(archive, package);

  status_cb(STAGE_UNPACK);
  unzip_archive(archive, INSTALL_DIR);

  const fs::path script = INSTALL_DIR / "setup.sh";
  std::error_code unknown;
  if (fs::exists(script, unknown)) {
    status_cb(STAGE_SETUP_SCRIPT);
    run_setup_script(script, INSTALL_DIR, script_limit);
  }

  write_whole_file(install_marker_path(), local_timestamp_now());
}

}  // namespace olvaro
