#include "install/setup_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "process/child_env.h"
#include "process/spawn.h"
#include "state/app_dir.h"
#include "state/build_settings.h"
#include "state/descriptor.h"
#include "state/file_error.h"
#include "state/launcher_error.h"
#include "state/leftovers.h"
#include "state/utf8.h"

namespace olvaro {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace {

[[noreturn]] void capture_unreadable(int error) {
  throw FileError(error, "Lesen der Ausgabe des Setups fehlgeschlagen");
}

// One output stream of the script: a file in the application directory whose name goes as soon
// as it is made, so the script can go on writing after the launcher has ended, and nothing is
// left behind, not even by a launcher killed at once.
Descriptor make_capture(const char* stream) {
  std::string path = capture_template(APP_DIR.string(), stream);
  Descriptor file(::mkostemp(path.data(), O_CLOEXEC));
  if (file.get() < 0) {
    throw FileError(errno, "Anlegen der Datei für die Ausgabe des Setups in " + APP_DIR.string() +
                               " fehlgeschlagen");
  }
  ::unlink(path.c_str());
  return file;
}

// What the stream wrote, decoded, or the end of it that holds at least its last count characters.
// A character comes from at most four bytes, so 4 * count + 8 bytes from the end are read. Their
// first few bytes may decode otherwise than in the whole stream (a cut character, a cut "\r\n"),
// but UTF-8 finds its step again at the next lead byte, and more than count characters follow.
std::string decoded_end(const Descriptor& capture, std::size_t count) {
  struct stat info {};
  if (::fstat(capture.get(), &info) != 0) capture_unreadable(errno);
  const off_t wanted = static_cast<off_t>(4 * count + 8);
  const off_t from = info.st_size > wanted ? info.st_size - wanted : 0;
  std::string bytes(static_cast<std::size_t>(info.st_size - from), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(capture.get(), bytes.data() + done, bytes.size() - done,
                                from + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) capture_unreadable(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return decode_output(bytes);
}

std::string find_bash(const Environment& env) {
  const auto path = env.find("PATH");
  const std::string bash = find_executable("bash", path == env.end() ? "" : path->second);
  if (bash.empty()) {
    throw ProcessError(std::string("Das Setup kann nicht ausgeführt werden, weil bash auf diesem "
                                   "Computer fehlt. Bitte schreib an ") +
                       OLVARO_SUPPORT_EMAIL + ".\nDetails: bash nicht im Suchpfad");
  }
  return fs::absolute(bash).string();
}

}  // namespace

std::string decode_output(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\r') {
      text += '\n';
      i += (i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const auto [length, code_point] = utf8_sequence(bytes.substr(i));
    if (code_point) {
      text.append(bytes.substr(i, length));
    } else {
      text += "\xEF\xBF\xBD";
    }
    i += length;
  }
  return text;
}

std::string last_characters(const std::string& text, std::size_t count) {
  std::size_t start = text.size();
  std::size_t seen = 0;
  while (start > 0 && seen < count) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
  }
  return text.substr(start);
}

void run_setup_script(const fs::path& script, const fs::path& working_dir,
                      std::chrono::milliseconds limit) {
  Environment env = _child_env();
  env.insert_or_assign("OLVARO_NONINTERACTIVE", std::string("1"));
  const std::string bash = find_bash(env);

  const Descriptor null_device(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_device.get() < 0) throw FileError(errno, "Öffnen von /dev/null fehlgeschlagen");
  const Descriptor out = make_capture("stdout");
  const Descriptor err = make_capture("stderr");

  const auto deadline = Clock::now() + limit;
  const pid_t pid =
      spawn_process(bash, {"bash", script.string()}, environment_entries(env), working_dir,
                    {null_device.get(), out.get(), err.get()}, Leader::process_group);

  // Bash alone is waited for: a process the script left behind may still write into the captures.
  const std::optional<int> status = wait_or_kill(pid, deadline);
  if (!status) throw LauncherError(SETUP_TIMEOUT_TEXT);
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return;
  const std::string output =
      decoded_end(out, SETUP_OUTPUT_SHOWN) + "\n" + decoded_end(err, SETUP_OUTPUT_SHOWN);
  throw LauncherError(SETUP_FAILED_PREFIX + last_characters(output, SETUP_OUTPUT_SHOWN));
}

}  // namespace olvaro
