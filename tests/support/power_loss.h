#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace olvaro::test {

// An ext4 volume in an image file, mounted over a folder in a mount namespace of this test
// process's own (call it before the test starts a thread). Its power can be cut as a power loss
// would: the file system stops at once and whatever it had not yet brought onto the image is lost.
class Ext4Volume {
 public:
  // Makes the image (size as mkfs takes it: "64M") and mounts it over dir; nothing when mounted,
  // else why it could not be.
  std::optional<std::string> mount(const std::filesystem::path& image,
                                   const std::filesystem::path& dir, const std::string& size);
  // Cuts the power, then mounts the volume again as the next start would find it (the journal
  // replayed); nothing, else what failed.
  std::optional<std::string> cut_power_and_mount_again();
  // Unmounts the volume, if mounted; the image stays.
  void unmount();
  ~Ext4Volume() { unmount(); }

 private:
  std::filesystem::path image_;
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace olvaro::test
