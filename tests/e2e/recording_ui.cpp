// A stand-in for the interface module: the real program loads it in place of the windows and
// dialogs, and it writes each call, with the texts the user would read, as one line into the file
// that OLVARO_TEST_RECORD names. OLVARO_TEST_ACCEPT_UPDATE set answers the update question with
// yes; OLVARO_TEST_END_IN_ANNOUNCEMENT set ends the launcher while the announcement is open.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ui/ui_module.h"

namespace {

// Line ends shown as "\n", so that each call stays one line.
std::string one_line(const std::string& text) {
  std::string line;
  for (const char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return line;
}

void record(const std::string& line) {
  if (const char* file = std::getenv("OLVARO_TEST_RECORD")) {
    std::ofstream(file, std::ios::app) << line << '\n';
  }
}

bool offer_update(const olvaro::Session& session, const std::string& version,
                  const std::string& changelog) {
  record("update question: " + one_line(version) + " | " + one_line(changelog) + " | " +
         session.token + " " + session.device_session);
  return std::getenv("OLVARO_TEST_ACCEPT_UPDATE") != nullptr;
}

void show_announcement(const std::string& title, const std::string& body) {
  const char* home = std::getenv("HOME");
  const bool remembered =
      home &&
      std::filesystem::exists(std::filesystem::path(home) /
                              "Library/Application Support/GetOlvaro/seen_announcement.txt");
  record("announcement: " + one_line(title) + " | " + one_line(body) +
         (remembered ? " | already remembered" : ""));
  if (std::getenv("OLVARO_TEST_END_IN_ANNOUNCEMENT")) std::raise(SIGKILL);
}

void show_error(const std::string& title, const std::string& text) {
  record("error: " + one_line(title) + " | " + one_line(text));
}

void run_main_window(const std::optional<olvaro::Session>& setup_session) {
  record(setup_session ? "main window: setup view for " + setup_session->token + " " +
                             setup_session->device_session
                       : std::string("main window: login view"));
}

bool ask_question(const std::string& title, const std::string& text) {
  record("question: " + one_line(title) + " | " + one_line(text));
  return false;
}

const olvaro::UiModule MODULE{offer_update, show_announcement, show_error, run_main_window,
                              ask_question};

}  // namespace

extern "C" __attribute__((visibility("default"))) const olvaro::UiModule* olvaro_ui_module() {
  return &MODULE;
}
