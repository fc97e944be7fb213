// Any bytes unpacked as a setup archive: nothing is written outside the target directory. Beside
// the target lie an empty folder and a file that must stay as they are, and links into both wait
// inside the target.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "install/unzip.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* OUTSIDE_CONTENT = "must stay as it is\n";

void require(bool condition) {
  if (!condition) std::abort();
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  require(out.good());
}

struct Scratch {
  fs::path root;
  fs::path archive;
  fs::path target;
  fs::path sentinel;
  fs::path outside;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "olvaro-unzip-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    archive = root / "archive.zip";
    target = root / "target";
    sentinel = root / "sentinel";
    outside = root / "outside.txt";
    fs::create_directory(sentinel);
    write_all(outside, OUTSIDE_CONTENT);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void reset_target() const {
    fs::remove_all(target);
    fs::create_directory(target);
    fs::create_directory_symlink("../sentinel", target / "link");
    fs::create_symlink("../outside.txt", target / "file_link");
  }

  void check() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename());
    require(names == std::set<std::string>{"archive.zip", "target", "sentinel", "outside.txt"});
    require(fs::is_directory(fs::symlink_status(sentinel)) && fs::is_empty(sentinel));
    require(fs::is_regular_file(fs::symlink_status(outside)) &&
            read_all(outside) == OUTSIDE_CONTENT);
    // Stored links become plain files; only the links placed here beforehand may remain.
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      const fs::file_status status = entry.symlink_status();
      if (fs::is_symlink(status)) {
        require(entry.path() == target / "link" || entry.path() == target / "file_link");
      } else {
        require(fs::is_regular_file(status) || fs::is_directory(status));
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  scratch.reset_target();
  write_all(scratch.archive, std::string(reinterpret_cast<const char*>(data), size));
  try {
    olvaro::unzip_archive(scratch.archive, scratch.target);
  } catch (const olvaro::ZipError&) {
  } catch (const std::system_error&) {
    // The file system's failures: FileError, and the library's filesystem_error.
  }
  scratch.check();
  return 0;
}
