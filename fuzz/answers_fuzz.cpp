// Any bytes as the body of the web service's four JSON answers (login, login refused with 403,
// version, announcement), served by the stand-in service on 127.0.0.1: each exchange ends in its
// own result or failure and never in anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "devservice/service.h"
#include "server/api.h"
#include "server/checks.h"
#include "server/http.h"
#include "state/app_dir.h"
#include "state/json_value.h"
#include "state/launcher_error.h"

namespace {

namespace fs = std::filesystem;
using olvaro::devservice::CannedAnswer;

constexpr const char* SEEN_ID = "seen-1";

void require(bool condition) {
  if (!condition) std::abort();
}

// The stand-in service, and a HOME whose seen-announcement file names SEEN_ID.
struct Setting {
  fs::path home;
  std::unique_ptr<olvaro::devservice::Service> service;
  std::size_t inputs = 0;

  Setting() {
    std::string pattern = (fs::temp_directory_path() / "olvaro-answers-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    renew_service();
    olvaro::http_global_init();
    fs::create_directories(olvaro::APP_DIR);
    std::ofstream(olvaro::SEEN_ANNOUNCEMENT_FILE) << SEEN_ID;
  }
  ~Setting() {
    service->stop();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // The service records every request; a fresh one now and then keeps the memory flat.
  void renew_service() {
    if (service) service->stop();
    service = std::make_unique<olvaro::devservice::Service>(olvaro::devservice::Config{});
    service->start();
    ::setenv("OLVARO_SERVER", service->address().c_str(), 1);
    olvaro::init_module_constants();
  }

  void answer(const std::string& path, int status, const std::string& body) {
    CannedAnswer canned;
    canned.status = status;
    canned.body = body;
    service->set_answer(path, canned);
  }
};

// The body as the reference JSON reader sees it; discarded when it is no JSON (a text that holds
// a NUL byte is none, though the reader would stop there).
nlohmann::json reference(const std::string& body) {
  if (body.find('\0') != std::string::npos) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(body, nullptr, false);
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool non_empty_text(const nlohmann::json* value) {
  return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}

void login(Setting& setting, const std::string& body, const nlohmann::json& parsed) {
  setting.answer("/api/desktop/login", 200, body);
  const nlohmann::json* token = member(parsed, "token");
  const nlohmann::json* device_session = member(parsed, "device_session");
  try {
    const olvaro::Session session = olvaro::api_login("kunde@example.de", "geheim");
    require(non_empty_text(token) && session.token == *token);
    require(non_empty_text(device_session) && session.device_session == *device_session);
  } catch (const olvaro::LauncherError& error) {
    require(std::string_view(error.what()) == "Login fehlgeschlagen (unerwartete Server-Antwort).");
    require(parsed.is_object() && !(non_empty_text(token) && non_empty_text(device_session)));
  } catch (const olvaro::JsonAnswerError&) {
    require(!parsed.is_object());
  }
}

void login_refused(Setting& setting, const std::string& body, const nlohmann::json& parsed) {
  setting.answer("/api/desktop/login", 403, body);
  try {
    olvaro::api_login("kunde@example.de", "geheim");
    require(false);
  } catch (const olvaro::LauncherError& error) {
    const std::string_view text = error.what();
    const nlohmann::json* detail = member(parsed, "detail");
    if (olvaro::nested_too_deep(body)) {
      require(text == "Zugriff verweigert.");
    } else if (non_empty_text(detail)) {
      require(text == detail->get_ref<const std::string&>());
    } else if (!parsed.is_object() || !detail || detail->is_null()) {
      require(text == "Zugriff verweigert.");
    } else {
      require(!text.empty());
    }
  }
}

void version(Setting& setting, const std::string& body, const nlohmann::json& parsed) {
  setting.answer("/api/desktop/version", 200, body);
  const auto offer = olvaro::check_for_update();
  const nlohmann::json* remote = member(parsed, "version");
  const bool newer =
      !olvaro::nested_too_deep(body) && remote && remote->is_string() &&
      std::string_view(remote->get_ref<const std::string&>()) > olvaro::LOCAL_VERSION;
  require(offer.has_value() == newer);
  if (offer) require(offer->version == *remote);
}

void announcement(Setting& setting, const std::string& body, const nlohmann::json& parsed) {
  setting.answer("/api/desktop/announcement", 200, body);
  const auto shown = olvaro::check_announcement();
  if (!shown) return;
  const nlohmann::json* sent = member(parsed, "announcement");
  require(sent && *shown == *sent && shown->is_object());
  const nlohmann::json* id = member(*shown, "id");
  require(!id || !id->is_string() || *id != SEEN_ID);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting setting;
  if (++setting.inputs % 2'000 == 0) setting.renew_service();
  const std::string body(reinterpret_cast<const char*>(data), size);
  const nlohmann::json parsed = reference(body);
  login(setting, body, parsed);
  login_refused(setting, body, parsed);
  version(setting, body, parsed);
  announcement(setting, body, parsed);
  return 0;
}
