// One product at a time: the record of the running product's shell, which a reused pid cannot
// fool, and its end. In the macOS bundle the product is the product app, found by its bundle
// identifier.

#include "product_start/running_product.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>

#include "product_start/process_identity.h"
#include "state/app_dir.h"
#include "state/debug_log.h"
#include "state/descriptor.h"
#include "state/replace_file.h"

#if defined(__APPLE__)
#include "product_start/launch_services.h"
#include "state/resources.h"
#endif

namespace olvaro {
namespace {

constexpr const char* RECORD_NAME = "olvaro_product.pid";
constexpr std::size_t RECORD_MAX_SIZE = 64;

// What the record says: "<pid> <start time>\n".
struct Record {
  pid_t pid;
  std::uint64_t start_time;
};

// Reads at most RECORD_MAX_SIZE + 1 bytes of a regular file, without following a link or
// waiting for a writer.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  const Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char buffer[RECORD_MAX_SIZE + 1];
  while (content.size() <= RECORD_MAX_SIZE) {
    const ssize_t n = ::read(file.get(), buffer, RECORD_MAX_SIZE + 1 - content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// A number of decimal digits alone, which ends at end.
template <typename Number>
bool parse_number(const char* first, const char* last, Number& number) {
  if (first == last || *first < '0' || *first > '9') return false;
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc() && end == last;
}

std::optional<Record> read_record() {
  const std::optional<std::string> content = read_small_file(APP_DIR / RECORD_NAME);
  if (!content || content->size() > RECORD_MAX_SIZE || !content->ends_with('\n')) {
    return std::nullopt;
  }
  const std::size_t blank = content->find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const char* text = content->data();
  Record record{};
  if (!parse_number(text, text + blank, record.pid) ||
      !parse_number(text + blank + 1, text + content->size() - 1, record.start_time) ||
      record.pid <= 1) {
    return std::nullopt;
  }
  return record;
}

// The recorded shell, while the process of that pid is the one that was recorded: started at the
// recorded moment, still the leader of its group, and not ended.
std::optional<pid_t> recorded_shell() {
  const std::optional<Record> record = read_record();
  if (!record) return std::nullopt;
  const std::optional<ProcessIdentity> identity = process_identity(record->pid);
  if (!identity || identity->ended || identity->start_time != record->start_time ||
      identity->group != record->pid) {
    return std::nullopt;
  }
  return record->pid;
}

// The shell leads the group of everything the product started: the signal reaches all of it.
void end_shell_group(pid_t group) {
  const std::string name = "end_running_product: Olvaro (pid=" + std::to_string(group) + ")";
  ::kill(-group, SIGTERM);
  if (group_ended_within(group, PRODUCT_ENDING_BOUND)) {
    _debug_log(name + " beendet");
    return;
  }
  ::kill(-group, SIGKILL);
  const bool ended = group_ended_within(group, PRODUCT_ENDING_BOUND);
  _debug_log(name + " nach " + std::to_string(PRODUCT_ENDING_BOUND.count()) + " s nicht beendet, " +
             (ended ? "hart beendet" : "läuft trotz SIGKILL weiter"));
}

#if defined(__APPLE__)
// The product app gives its shell PRODUCT_ENDING_BOUND itself; this one waits a little longer.
constexpr std::chrono::seconds APP_ENDING_BOUND = 2 * PRODUCT_ENDING_BOUND;

bool product_is_an_app() {
  return resource_location().packaged;
}
#endif

}  // namespace

std::optional<pid_t> running_product() {
#if defined(__APPLE__)
  if (product_is_an_app()) return running_app(OLVARO_PRODUCT_APP_ID);
#endif
  return recorded_shell();
}

void record_running_product(pid_t shell) {
  const std::optional<ProcessIdentity> identity = process_identity(shell);
  if (!identity) {
    _debug_log("record_running_product: pid=" + std::to_string(shell) + " läuft nicht mehr");
    return;
  }
  try {
    replace_file(APP_DIR / RECORD_NAME,
                 std::to_string(shell) + " " + std::to_string(identity->start_time) + "\n");
  } catch (const std::system_error& e) {
    _debug_log(std::string("record_running_product: ") + e.what());
  }
}

void end_running_product() {
#if defined(__APPLE__)
  if (product_is_an_app()) {
    if (const auto app = running_app(OLVARO_PRODUCT_APP_ID)) {
      const bool ended = end_app(OLVARO_PRODUCT_APP_ID, APP_ENDING_BOUND);
      _debug_log("end_running_product: Olvaro.app (pid=" + std::to_string(*app) + ") " +
                 (ended ? "beendet" : "läuft weiter"));
    }
    return;
  }
#endif
  if (const auto shell = recorded_shell()) end_shell_group(*shell);
}

}  // namespace olvaro
