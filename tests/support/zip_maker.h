#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_home.h"

namespace olvaro::test {

// One entry of an archive made by make_zip.
struct ZipEntry {
  enum class Kind { file, directory, link };
  std::string name;
  std::string content;  // for a link: its target
  Kind kind = Kind::file;
};

// The bytes of a deflated ZIP archive holding the entries in order, names unchanged.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::random_device random;
  const auto path = std::filesystem::temp_directory_path() /
                    ("olvaro-zip-" + std::to_string(random()) + std::to_string(random()) + ".zip");
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = 0;
    if (entry.kind == ZipEntry::Kind::directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("cannot add " + entry.name);
    if (entry.kind == ZipEntry::Kind::link) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = read_file(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace olvaro::test
