#include "state/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "state/descriptor.h"
#include "state/file_error.h"
#include "state/launcher_error.h"
#include "state/storage_sync.h"

namespace olvaro {
namespace {

[[noreturn]] void fail(const std::filesystem::path& dir, int error) {
  throw FileError(error, "Anlegen des Ordners " + dir.string() + " fehlgeschlagen");
}

// A folder just made is named by its parent: the parent's sync makes the name last.
void sync_parent(const std::filesystem::path& dir) {
  const std::filesystem::path parent = dir.has_parent_path() ? dir.parent_path() : ".";
  const Descriptor opened(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int error = opened.get() < 0 ? errno : sync_durable(opened.get());
  if (error != 0) fail(dir, error);
}

// Another account could put anything into the folder, or change it into a link of its own.
[[noreturn]] void foreign(const std::filesystem::path& dir) {
  throw LauncherError(
      "GetOlvaro kann hier nichts speichern, weil ein Ordner einem anderen Benutzerkonto gehört. "
      "Bitte entferne den Ordner oder übertrage ihn im Finder (Informationen, Freigabe & "
      "Zugriffsrechte) auf dein Benutzerkonto, und versuche es erneut.\nOrdner: " +
      dir.string());
}

// Makes the folder unless it exists; a folder made is made to last.
void make_lasting(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) {
    sync_parent(dir);
  } else if (errno != EEXIST) {
    fail(dir, errno);
  }
}

void make_parents(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path parent = dir.parent_path();
       !parent.empty() && parent != parent.root_path(); parent = parent.parent_path()) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) == 0) break;
    missing.push_back(parent);
  }
  for (auto parent = missing.rbegin(); parent != missing.rend(); ++parent) {
    make_lasting(*parent, 0777);
  }
}

}  // namespace

void make_private_directory(const std::filesystem::path& dir) {
  make_parents(dir);
  make_lasting(dir, 0700);

  struct stat entry {};
  if (::lstat(dir.c_str(), &entry) != 0) fail(dir, errno);
  if (S_ISLNK(entry.st_mode) && entry.st_uid != ::geteuid()) foreign(dir);
  const Descriptor opened(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (opened.get() < 0) fail(dir, errno);
  struct stat folder {};
  if (::fstat(opened.get(), &folder) != 0) fail(dir, errno);
  if (folder.st_uid != ::geteuid()) foreign(dir);
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(opened.get(), 0700) != 0) {
    fail(dir, errno);
  }
}

}  // namespace olvaro
