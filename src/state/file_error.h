#pragma once

#include <string>
#include <system_error>

namespace olvaro {

// A failure of the file system, told in German: what happened and what the user can do, then on a
// line of its own the detail (the step with the file it concerned, the failure and its code).
// code() is the errno.
class FileError : public std::system_error {
 public:
  // detail names the step and the file, "Speichern von /a/b fehlgeschlagen".
  FileError(int error, const std::string& detail);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The failure error in a few German words ("kein freier Speicherplatz"), with its code.
std::string failure_name(int error);

}  // namespace olvaro
