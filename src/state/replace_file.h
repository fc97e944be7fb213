#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "state/descriptor.h"

namespace olvaro {

// A file written in place of name in the folder dir: it is created beside it under a temporary
// name (mode 0600) and takes the name only on commit(), so no reader ever sees part of it. Until
// then it is removed again when the PendingFile goes. Failures throw FileError naming shown, the
// path the user knows.
class PendingFile {
 public:
  PendingFile(int dir, std::string name, std::filesystem::path shown);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return file_.get(); }
  // Writes all of data; on failure the file is removed.
  void write(std::string_view data);
  // Brings the content onto the drive, ordered before the rename that follows, and renames the
  // file to its name, replacing whatever stands there (a link, a named pipe, a file) without
  // following it; a folder there is not replaced. The folder's sync is the caller's.
  void commit();
  // Removes the file; nothing takes the name.
  void discard();
  // Removes the file and throws the failure error for it.
  [[noreturn]] void fail(int error);

 private:
  int dir_;
  std::string name_;
  std::filesystem::path shown_;
  std::string temp_;
  Descriptor file_;
};

// Replaces the file's whole content in one step that outlasts a power loss: a temporary file
// beside it is written, synced and renamed over it, replacing a link or anything else but a folder
// that stands there, and the folder is synced. What an interrupted run left in the folder goes
// first. Throws FileError and then leaves no temporary file; the earlier entry stays as it was,
// unless only the folder's sync failed.
void replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace olvaro
