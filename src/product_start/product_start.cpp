#include "product_start/product_start.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "process/child_env.h"
#include "process/spawn.h"
#include "product_start/launch_services.h"
#include "product_start/running_product.h"
#include "product_start/shell_start.h"
#include "product_start/system_python.h"
#include "state/app_dir.h"
#include "state/debug_log.h"
#include "state/resources.h"

namespace olvaro {
namespace {

constexpr const char* DEFAULT_SEARCH_PATH = "/bin:/usr/bin";
constexpr const char* HOMEBREW_DOMAIN = "brew.sh";

bool is_safe_shell_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_@%+=:,./-", c) != nullptr;
}

bool script_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

const char* flag(bool value) {
  return value ? "True" : "False";
}

// The product output log, emptied; the null device when it cannot be opened, since the product
// matters more than its output. The reason goes to the debug log.
Descriptor open_log_or_discard(const std::filesystem::path& log_path, bool& discarded) {
  try {
    return open_product_log(log_path);
  } catch (const std::system_error& e) {
    _debug_log(std::string("start_olvaro: olvaro_stderr.log nicht nutzbar, Ausgabe verworfen: ") +
               e.what());
  }
  discarded = true;
  Descriptor null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_device.get() < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
  return null_device;
}

// The shell itself, or in the macOS bundle the product app, which runs the shell as an app of its
// own: macOS counts the processes the launcher starts as its own, and keeps it registered as long
// as they run, so a second open of the launcher would be handed to the ended one. An empty log
// tells the product app to discard the output.
pid_t start_shell_chain(const std::string& command, bool& discarded) {
  const std::filesystem::path log_path = APP_DIR / "olvaro_stderr.log";
  Descriptor log = open_log_or_discard(log_path, discarded);
  ShellStart start{command, INSTALL_DIR, discarded ? std::filesystem::path() : log_path,
                   environment_entries(_child_env())};
#if defined(__APPLE__)
  if (resource_location().packaged) {
    log.reset();
    const auto app = resource_location().directory.parent_path() / "Helpers" / "Olvaro.app";
    return hand_to_product_app(start, [&app](const std::vector<std::string>& arguments) {
      return open_app(app, arguments, std::chrono::seconds(10), Instance::running_or_new);
    });
  }
#endif
  const pid_t shell = start_shell(start, log.get());
  record_running_product(shell);
  return shell;
}

}  // namespace

std::string shell_quote(const std::string& word) {
  if (word.empty()) return "''";
  bool safe = true;
  for (const char c : word) safe = safe && is_safe_shell_character(static_cast<unsigned char>(c));
  if (safe) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string missing_python_text() {
  return std::string(
             "Olvaro konnte nicht gestartet werden, weil auf diesem Mac kein python3 gefunden "
             "wurde.\n\n"
             "Bitte pruefe im Terminal mit 'python3 --version', ob Python installiert ist (z. B. "
             "ueber 'xcode-select --install' oder ") +
         HOMEBREW_DOMAIN +
         ").\n\n"
         "Bleibt der Fehler bestehen, wende dich mit der Datei ~/Library/Application "
         "Support/GetOlvaro/launcher_debug.log an " +
         std::string(SUPPORT_EMAIL) + ".";
}

std::optional<std::string> _resolve_install_python() {
  const char* path = std::getenv("PATH");
  // The system's python3, under whatever name of its folder, counts only where it runs Python (on
  // the Mac only with the developer tools): else the search goes on. Asked once, and only there.
  std::optional<bool> system_python_counts;
  const auto counts = [&system_python_counts](const std::string& candidate) {
    std::error_code ec;
    if (!std::filesystem::equivalent(candidate, SYSTEM_PYTHON, ec)) return true;
    if (!system_python_counts) system_python_counts = system_python_runs();
    return *system_python_counts;
  };
  const std::string found = find_executable("python3", path ? path : DEFAULT_SEARCH_PATH, counts);
  _debug_log("_resolve_install_python: exe=" + (found.empty() ? std::string("None") : found));
  if (!found.empty()) return found;
  _debug_log(
      "_resolve_install_python: FROZEN und kein python3 gefunden - kein Fallback auf "
      "sys.executable");
  return std::nullopt;
}

void start_olvaro(const ErrorDialog& show_error_dialog) {
  if (const std::optional<pid_t> running = running_product()) {
    _debug_log("start_olvaro: Olvaro läuft schon (pid=" + std::to_string(*running) +
               "), kein zweiter Start");
    return;
  }
  const std::optional<std::string> python = _resolve_install_python();
  if (!python) {
    _debug_log("start_olvaro: kein gueltiges Python3 gefunden, breche mit Fehlermeldung ab");
    if (show_error_dialog) show_error_dialog("GetOlvaro", missing_python_text());
    return;
  }

  const std::filesystem::path scripts[] = {INSTALL_DIR / "olvaro_morgen.py",
                                           INSTALL_DIR / "olvaro_voice.py"};
  _debug_log("start_olvaro: python_exe=" + *python + " morgen=" + scripts[0].string() +
             " exists=" + flag(script_exists(scripts[0])) + " voice=" + scripts[1].string() +
             " exists=" + flag(script_exists(scripts[1])));

  std::vector<std::string> parts;
  for (const auto& script : scripts) {
    if (script_exists(script))
      parts.push_back(shell_quote(*python) + " " + shell_quote(script.string()));
  }
  if (parts.empty()) {
    _debug_log("start_olvaro: weder olvaro_morgen.py noch olvaro_voice.py gefunden, breche ab");
    return;
  }
  std::string command = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) command += " ; " + parts[i];

  try {
    bool discarded = false;
    const pid_t pid = start_shell_chain(command, discarded);
    _debug_log("start_olvaro: Popen OK (shell chain), pid=" + std::to_string(pid) +
               (discarded ? ", Ausgabe verworfen" : ", Ausgabe -> olvaro_stderr.log"));
  } catch (const ProcessError& e) {
    _debug_log(std::string("start_olvaro: Popen EXCEPTION ProcessError: ") + e.what());
  } catch (const std::system_error& e) {
    _debug_log(std::string("start_olvaro: Popen EXCEPTION OSError: ") + e.what());
  } catch (const std::exception& e) {
    _debug_log(std::string("start_olvaro: Popen EXCEPTION Exception: ") + e.what());
  }
}

}  // namespace olvaro
