#include "server/api.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "server/http.h"
#include "state/app_dir.h"
#include "state/json_value.h"
#include "state/launcher_error.h"

namespace olvaro {
namespace {

constexpr std::chrono::seconds LOGIN_LIMIT{15};
constexpr std::chrono::seconds DOWNLOAD_LIMIT{60};
constexpr std::size_t LOGIN_MAX_ANSWER = 1024 * 1024;

std::string forbidden_text(const HttpResponse& response) {
  nlohmann::json answer;
  try {
    answer = parse_json_object(response);
  } catch (const JsonAnswerError&) {
    return "Zugriff verweigert.";
  }
  const auto detail = answer.find("detail");
  if (detail == answer.end() || is_empty_json(*detail)) return "Zugriff verweigert.";
  return detail->is_string() ? detail->get<std::string>() : detail->dump();
}

// A member that must be a non-empty text; the token must also be fit to travel as a cookie.
std::string session_member(const nlohmann::json& answer, const char* name, bool cookie) {
  const auto member = answer.find(name);
  if (member == answer.end() || !member->is_string() ||
      member->get_ref<const std::string&>().empty() ||
      (cookie && !is_cookie_value(member->get_ref<const std::string&>()))) {
    throw LauncherError("Login fehlgeschlagen (unerwartete Server-Antwort).");
  }
  return member->get<std::string>();
}

}  // namespace

std::string _device_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
    return "Unbekanntes Geraet";
  }
  return name.data();
}

Session api_login(const std::string& email, const std::string& password) {
  const nlohmann::ordered_json body = {
      {"email", email}, {"password", password}, {"device_name", _device_name()}};
  HttpRequest request;
  request.method = "POST";
  request.path = "/api/desktop/login";
  request.json_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.limit = LOGIN_LIMIT;
  request.max_answer_bytes = LOGIN_MAX_ANSWER;
  HttpResponse response;
  bool too_large = false;
  try {
    response = http_request(request);
  } catch (const AnswerTooLargeError& error) {
    // The status decides first; the body past the bound was never kept, so none is read.
    response = {error.status(), "", SERVER + request.path, ""};
    too_large = true;
  }

  if (response.status == 401) throw LauncherError("E-Mail oder Passwort falsch.");
  if (response.status == 403) throw LauncherError(forbidden_text(response));
  raise_for_status(response);
  if (too_large) throw LauncherError("Login fehlgeschlagen (unerwartete Server-Antwort).");
  const nlohmann::json answer = parse_json_object(response);
  Session session;
  session.token = session_member(answer, "token", true);
  session.device_session = session_member(answer, "device_session", false);
  return session;
}

std::string download_setup_package(const std::string& token, const std::string& device_session,
                                   const StatusCallback& status_cb) {
  status_cb("Lade dein persoenliches Setup herunter ...");
  HttpRequest request;
  request.path = "/api/download/my";
  request.query = {{"device_session", device_session}, {"platform", "mac"}};
  request.cookie = {{"token", token}};
  request.limit = DOWNLOAD_LIMIT;
  HttpResponse response;
  try {
    response = http_request(request);
  } catch (const TransportError& error) {
    if (error.kind() != TransportError::Kind::out_of_memory) throw;
    throw TransportError(error.kind(),
                         failure_text("Das Setup-Paket passt nicht in den Arbeitsspeicher dieses "
                                      "Computers. Bitte schließe andere Programme und versuche es "
                                      "erneut.",
                                      "Server " + SERVER));
  }

  if (response.status == 401) throw LauncherError(SESSION_EXPIRED);
  if (response.status == 404) {
    throw LauncherError("Noch keine Konfiguration gespeichert - bitte zuerst auf " +
                        std::string(DISPLAY_DOMAIN) + "/app Module auswaehlen.");
  }
  raise_for_status(response);
  return std::move(response.body);
}

}  // namespace olvaro
