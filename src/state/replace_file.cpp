#include "state/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "state/file_error.h"
#include "state/leftovers.h"
#include "state/storage_sync.h"
#include "state/write_all.h"

namespace olvaro {
namespace {

// Every failure names the file being replaced: the temporary one is not the user's concern.
[[noreturn]] void throw_failure(int error, const std::filesystem::path& path) {
  throw FileError(error, "Speichern von " + path.string() + " fehlgeschlagen");
}

}  // namespace

PendingFile::PendingFile(int dir, std::string name, std::filesystem::path shown)
    : dir_(dir), name_(std::move(name)), shown_(std::move(shown)) {
  for (int attempt = 0; attempt < 100 && file_.get() < 0; ++attempt) {
    temp_ = temporary_name();
    file_.reset(::openat(dir_, temp_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (file_.get() < 0 && errno != EEXIST) break;
  }
  if (file_.get() < 0) {
    temp_.clear();
    throw_failure(errno, shown_);
  }
}

PendingFile::~PendingFile() {
  discard();
}

void PendingFile::write(std::string_view data) {
  if (const int error = write_all(file_.get(), data)) fail(error);
}

void PendingFile::commit() {
  // Ordering is all the rename needs: its name never reaches the drive before the content.
  int error = sync_ordered(file_.get());
  if (::close(file_.release()) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) error = errno;
  if (error != 0) fail(error);
  temp_.clear();
}

void PendingFile::discard() {
  file_.reset();
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
}

void PendingFile::fail(int error) {
  discard();
  throw_failure(error, shown_);
}

void replace_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw_failure(errno, path);
  remove_leftovers(dir.get());
  PendingFile file(dir.get(), path.filename().string(), path);
  file.write(content);
  file.commit();
  // The new name is in place; only the folder's sync makes it outlast a power loss.
  if (const int error = sync_durable(dir.get())) throw_failure(error, path);
}

}  // namespace olvaro
