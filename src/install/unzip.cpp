#include "install/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "install/disk_room.h"
#include "state/app_dir.h"
#include "state/descriptor.h"
#include "state/file_error.h"
#include "state/install_marker.h"
#include "state/leftovers.h"
#include "state/replace_file.h"
#include "state/storage_sync.h"
#include "state/write_all.h"

namespace olvaro {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t BUFFER_SIZE = 256 * 1024;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string reason(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "keine ZIP-Datei";
    case ZIP_ER_NOENT:
      return "die Datei fehlt";
    case ZIP_ER_OPEN:
      return "die Datei kann nicht geöffnet werden";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return "das Archiv kann nicht gelesen werden";
    case ZIP_ER_MEMORY:
      return "zu wenig Arbeitsspeicher";
    case ZIP_ER_INCONS:
      return "das Archiv ist beschädigt";
    case ZIP_ER_EOF:
      return "das Archiv ist unvollständig";
    case ZIP_ER_CRC:
      return "die Prüfsumme stimmt nicht";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "die komprimierten Daten sind beschädigt";
    case ZIP_ER_COMPNOTSUPP:
      return "das Kompressionsverfahren wird nicht unterstützt";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "verschlüsselte Einträge werden nicht unterstützt";
    default:
      return "Fehler " + std::to_string(code) + " beim Lesen des Archivs";
  }
}

// The system's failure beneath libzip's, where there is one, in the launcher's words.
std::string describe(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return reason(zip_error_code_zip(error)) + ", " + failure_name(zip_error_code_system(error));
  }
  return reason(zip_error_code_zip(error));
}

std::string describe(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = describe(&error);
  zip_error_fini(&error);
  return text;
}

// What happened and what the user can do, before the detail on a line of its own.
std::string damaged_package() {
  return "Das Setup-Paket ist beschädigt oder unvollständig angekommen. Bitte versuche es erneut; "
         "hilft das nicht, schreibe an den Support (" +
         std::string(SUPPORT_EMAIL) + ").\n";
}

[[noreturn]] void archive_failure(const fs::path& archive, const std::string& why) {
  throw ZipError(damaged_package() + "Das Setup-Archiv " + archive.string() +
                 " kann nicht gelesen werden: " + why);
}

[[noreturn]] void entry_failure(const fs::path& archive, std::string_view entry,
                                const std::string& why) {
  throw ZipError(damaged_package() + "Das Setup-Archiv " + archive.string() +
                 " kann nicht entpackt werden (Eintrag " + std::string(entry) + "): " + why);
}

[[noreturn]] void file_failure(const char* step, const fs::path& path, int error) {
  throw FileError(error, std::string(step) + " " + path.string() + " fehlgeschlagen");
}

std::unique_ptr<zip_t, ArchiveCloser> open_archive(const fs::path& archive) {
  std::error_code size_error;
  // libzip reads an empty file as an empty archive; an empty download is no archive at all.
  if (fs::file_size(archive, size_error) == 0) archive_failure(archive, describe(ZIP_ER_NOZIP));
  int code = 0;
  zip_t* opened = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (!opened) archive_failure(archive, describe(code));
  return std::unique_ptr<zip_t, ArchiveCloser>(opened);
}

bool remove_if_link(int parent, const std::string& name) {
  struct stat info {};
  return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode) && ::unlinkat(parent, name.c_str(), 0) == 0;
}

// Opens the directory name inside parent without following a link: a missing one is created,
// a link in its place is replaced by a new directory.
Descriptor open_directory_at(int parent, const std::string& name, const fs::path& shown) {
  int error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::openat(parent, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return Descriptor(fd);
    error = errno;
    if (error == ENOENT) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        file_failure("Anlegen des Ordners", shown, errno);
      }
    } else if (!remove_if_link(parent, name)) {
      break;
    }
  }
  file_failure("Anlegen des Ordners", shown, error);
}

// Opens the directory at relative (components joined by "/") below root, creating what is
// missing; the walk never leaves root.
Descriptor open_directories(int root, const std::string& relative, const fs::path& target_dir) {
  Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) file_failure("Öffnen des Ordners", target_dir, errno);
  fs::path shown = target_dir;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    shown /= name;
    current = open_directory_at(current.get(), name, shown);
    start = end + 1;
  }
  return current;
}

// The size an entry declares for its data; 0 when it declares none. Only a guess: the data is
// counted as it is written.
std::uint64_t declared_size(zip_t* zip, zip_uint64_t index) {
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(zip, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) return 0;
  return info.size;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the entry's path starts with the install marker's name, in any letter case (the Mac's
// file system takes them as one name).
bool names_install_marker(const std::string& relative) {
  const std::string marker = install_marker_path().filename().string();
  const std::string first = relative.substr(0, relative.find('/'));
  return std::equal(first.begin(), first.end(), marker.begin(), marker.end(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool lies_inside(const fs::path& path, const fs::path& directory) {
  const fs::path relative =
      path.lexically_normal().lexically_relative(directory.lexically_normal());
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

std::string safe_entry_path(std::string_view name) {
  std::string relative;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!relative.empty()) relative += '/';
      relative += part;
    }
    start = end + 1;
  }
  return relative;
}

void unzip_archive(const fs::path& archive, const fs::path& target_dir) {
  const auto zip = open_archive(archive);
  const Descriptor root(::open(target_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) file_failure("Öffnen des Ordners", target_dir, errno);

  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(zip.get(), 0));
  // Bytes written so far, and declared by the entries still to come: what the room left must hold.
  std::uint64_t written = 0;
  std::uint64_t declared_rest = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    declared_rest += declared_size(zip.get(), index);
  }

  std::vector<char> buffer(BUFFER_SIZE);
  // Entries of one folder usually follow each other, so the last folder stays open. Every folder
  // on the way to a file is synced once all are written, so that the names last as the files do.
  std::string open_parent;
  Descriptor parent_dir;
  std::set<std::string> folders{""};
  std::set<std::string> cleaned;
  for (zip_uint64_t index = 0; index < count; ++index) {
    const char* raw_name = zip_get_name(zip.get(), index, 0);
    if (!raw_name) archive_failure(archive, describe(zip_get_error(zip.get())));
    const std::string_view name(raw_name);
    const std::string relative = safe_entry_path(name);
    const std::uint64_t declared = declared_size(zip.get(), index);
    declared_rest -= declared;
    // Only the launcher writes the marker, once the whole setup has succeeded.
    if (relative.empty() || names_install_marker(relative)) continue;
    const fs::path destination = target_dir / relative;
    if (!lies_inside(destination, target_dir)) {
      throw ZipError(
          "Das Setup-Paket enthält einen unzulässigen Eintrag und wird deshalb nicht "
          "installiert. Bitte schreibe an den Support (" +
          std::string(SUPPORT_EMAIL) + ").\nDas Setup-Archiv " + archive.string() +
          " enthält den unzulässigen Eintrag " + std::string(name));
    }

    const bool is_directory = name.ends_with('/');
    const std::size_t slash = relative.rfind('/');
    const std::string parent = is_directory                 ? relative
                               : slash == std::string::npos ? std::string()
                                                            : relative.substr(0, slash);
    if (parent_dir.get() < 0 || parent != open_parent) {
      parent_dir = open_directories(root.get(), parent, target_dir);
      open_parent = parent;
      for (std::size_t end = parent.find('/'); end != std::string::npos;
           end = parent.find('/', end + 1)) {
        folders.insert(parent.substr(0, end));
      }
      folders.insert(parent);
      if (cleaned.insert(parent).second) remove_leftovers(parent_dir.get());
    }
    if (is_directory) continue;

    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), index, 0));
    if (!entry) entry_failure(archive, name, describe(zip_get_error(zip.get())));
    const fs::path folder = destination.parent_path();
    // The room is measured before the entry and after each piece of it, so the volume keeps its
    // margin whatever the entry declares; what the entry wrote goes again when it does not fit.
    const auto too_full = [&](std::uint64_t entry_written, std::uint64_t room, PendingFile* out) {
      if (out) out->discard();
      const std::uint64_t rest = declared > entry_written ? declared - entry_written : 0;
      disk_too_full(target_dir, written + rest + declared_rest + ROOM_MARGIN, room);
    };
    if (const std::uint64_t room = room_before_writing(parent_dir.get(), folder);
        room < declared + ROOM_MARGIN) {
      too_full(0, room, nullptr);
    }
    // Written beside its place and renamed there, the file replaces whatever stands in the way (a
    // link, a named pipe) without writing through it.
    PendingFile out(parent_dir.get(), relative.substr(slash + 1), destination);
    std::uint64_t entry_written = 0;
    while (true) {
      const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (got < 0) entry_failure(archive, name, describe(zip_file_get_error(entry.get())));
      if (got == 0) break;
      const int error =
          write_all(out.fd(), std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      entry_written += static_cast<std::uint64_t>(got);
      written += static_cast<std::uint64_t>(got);
      // A full quota is no full disk: its own failure says so, with no room figure.
      const std::uint64_t room = free_room(out.fd());
      if (error == ENOSPC || room < ROOM_MARGIN) too_full(entry_written, room, &out);
      if (error != 0) out.fail(error);
    }
    out.commit();
  }
  for (const std::string& folder : folders) {
    const Descriptor dir = open_directories(root.get(), folder, target_dir);
    if (const int error = sync_ordered(dir.get())) {
      file_failure("Speichern des Ordners", target_dir / folder, error);
    }
  }
}

}  // namespace olvaro
