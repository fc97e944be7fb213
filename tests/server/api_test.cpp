#include "server/api.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "made_when_run.h"
#include "server/http.h"
#include "service_fixture.h"
#include "state/app_dir.h"
#include "state/build_settings.h"
#include "state/launcher_error.h"
#include "state/session.h"
#include "texts.h"

namespace olvaro {
namespace {

using test::canned;
using Behaviour = devservice::CannedAnswer::Behaviour;

// What an exchange must end with: a value, a LauncherError text, an HTTP status failure, or a
// failure to read the answer.
struct Launcher {
  std::string text;
};
struct Status {
  long status;
};
struct NotJson {};

template <typename Value>
using Outcome = std::variant<Value, Launcher, Status, NotJson>;

template <typename Value, typename Call>
void expect_outcome(const Outcome<Value>& expected, Call call) {
  try {
    const Value value = call();
    ASSERT_TRUE(std::holds_alternative<Value>(expected)) << "the exchange succeeded";
    EXPECT_EQ(value, std::get<Value>(expected));
  } catch (const LauncherError& error) {
    ASSERT_TRUE(std::holds_alternative<Launcher>(expected)) << error.what();
    EXPECT_EQ(error.what(), std::get<Launcher>(expected).text);
  } catch (const HttpStatusError& error) {
    ASSERT_TRUE(std::holds_alternative<Status>(expected)) << error.what();
    EXPECT_EQ(error.status(), std::get<Status>(expected).status);
  } catch (const JsonAnswerError& error) {
    ASSERT_TRUE(std::holds_alternative<NotJson>(expected)) << error.what();
  }
}

struct SessionValue {
  std::string token;
  std::string device_session;
  bool operator==(const SessionValue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SessionValue& session) {
  return out << session.token << " / " << session.device_session;
}

struct LoginCase {
  const char* name;
  // nothing: the service's own handling
  std::optional<test::MadeWhenRun<devservice::CannedAnswer>> answer;
  const char* email;
  Outcome<SessionValue> expected;
};

void PrintTo(const LoginCase& row, std::ostream* out) {
  *out << row.name;
}

class LoginTest : public test::ServiceTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, AnswerIsMappedToSessionOrFailure) {
  if (GetParam().answer) service->set_answer("/api/desktop/login", test::made(*GetParam().answer));
  expect_outcome<SessionValue>(GetParam().expected, [] {
    const Session session = api_login(GetParam().email, test::PASSWORD);
    return SessionValue{session.token, session.device_session};
  });
  EXPECT_FALSE(std::filesystem::exists(APP_DIR));
}

// A JSON array nested depth levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

const char* const WRONG_LOGIN = test::texts::WRONG_LOGIN;
const char* const DENIED = test::texts::ACCESS_DENIED;
const char* const UNEXPECTED = test::texts::UNEXPECTED_LOGIN_ANSWER;
const char* const SESSION_EXPIRED_TEXT = test::texts::SESSION_EXPIRED_MARKER;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginTest,
    testing::Values(
        LoginCase{"Accepted", {}, test::EMAIL, SessionValue{test::TOKEN, test::DEVICE_SESSION}},
        LoginCase{"WrongPassword", {}, "niemand@example.de", Launcher{WRONG_LOGIN}},
        LoginCase{"Blocked", {}, "gesperrt@example.de", Launcher{"Konto gesperrt."}},
        LoginCase{"Status401WithDetail", canned(401, R"({"detail":"Nein"})"), test::EMAIL,
                  Launcher{WRONG_LOGIN}},
        LoginCase{"Status401WithHtml", canned(401, "<html></html>"), test::EMAIL,
                  Launcher{WRONG_LOGIN}},
        LoginCase{"Status403WithDetail", canned(403, R"({"detail":"Abo abgelaufen."})"),
                  test::EMAIL, Launcher{"Abo abgelaufen."}},
        LoginCase{"Status403Empty", canned(403, ""), test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403NotJson", canned(403, "Forbidden"), test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403Array", canned(403, R"(["detail"])"), test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403Null", canned(403, "null"), test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403NoDetail", canned(403, "{}"), test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403DetailNull", canned(403, R"({"detail":null})"), test::EMAIL,
                  Launcher{DENIED}},
        LoginCase{"Status403DetailEmpty", canned(403, R"({"detail":""})"), test::EMAIL,
                  Launcher{DENIED}},
        LoginCase{"Status403DetailFalse", canned(403, R"({"detail":false})"), test::EMAIL,
                  Launcher{DENIED}},
        LoginCase{"Status403DetailNumber", canned(403, R"({"detail":42})"), test::EMAIL,
                  Launcher{"42"}},
        LoginCase{"Status403DetailList", canned(403, R"({"detail":["a", 1]})"), test::EMAIL,
                  Launcher{R"(["a",1])"}},
        LoginCase{"Status403DetailNestedDeeply",
                  [] { return canned(403, R"({"detail":)" + nested(300'000) + "}"); }, test::EMAIL,
                  Launcher{DENIED}},
        LoginCase{"Status403DetailTextOfBrackets",
                  canned(403, R"({"detail":")" + std::string(300, '[') + "\"}"), test::EMAIL,
                  Launcher{std::string(300, '[')}},
        LoginCase{"Status404", canned(404, R"({"detail":"x"})"), test::EMAIL, Status{404}},
        LoginCase{"RedirectCarryingASession",
                  test::redirect("/api/desktop/login2", R"({"token":"t","device_session":"d"})"),
                  test::EMAIL, Status{302}},
        LoginCase{"Status500", canned(500, R"({"detail":"x"})"), test::EMAIL, Status{500}},
        LoginCase{"Status422", canned(422, "{}"), test::EMAIL, Status{422}},
        LoginCase{"EmptyDeviceSession", canned(200, R"({"token":"t","device_session":""})"),
                  test::EMAIL, Launcher{UNEXPECTED}},
        LoginCase{"NoToken", canned(200, R"({"device_session":"d"})"), test::EMAIL,
                  Launcher{UNEXPECTED}},
        LoginCase{"NullToken", canned(200, R"({"token":null,"device_session":"d"})"), test::EMAIL,
                  Launcher{UNEXPECTED}},
        LoginCase{"TokenNotAText", canned(200, R"({"token":7,"device_session":"d"})"), test::EMAIL,
                  Launcher{UNEXPECTED}},
        LoginCase{"FurtherMembersIgnored",
                  canned(201, R"({"token":"t","device_session":"d","user":{"id":1}})"), test::EMAIL,
                  SessionValue{"t", "d"}},
        LoginCase{"TokenWithLineBreak",
                  canned(200, R"({"token":"t\r\nX-Extra: 1","device_session":"d"})"), test::EMAIL,
                  Launcher{UNEXPECTED}},
        LoginCase{"AnswerBeyondOneMebibyte",
                  [] {
                    return canned(200, R"({"token":"t","device_session":"d","x":")" +
                                           std::string(1024 * 1024, 'x') + "\"}");
                  },
                  test::EMAIL, Launcher{UNEXPECTED}},
        LoginCase{"Status401BeyondOneMebibyte",
                  [] { return canned(401, std::string(2 * 1024 * 1024, 'x')); }, test::EMAIL,
                  Launcher{WRONG_LOGIN}},
        LoginCase{"Status401WithoutEnd", canned(401, std::string(4096, 'x'), Behaviour::endless),
                  test::EMAIL, Launcher{WRONG_LOGIN}},
        LoginCase{"Status403DetailBeyondOneMebibyte",
                  [] {
                    return canned(403, R"({"detail":"Abo abgelaufen.","x":")" +
                                           std::string(1024 * 1024, 'x') + "\"}");
                  },
                  test::EMAIL, Launcher{DENIED}},
        LoginCase{"Status403DetailJustUnderOneMebibyte",
                  [] {
                    return canned(403, R"({"detail":"Abo abgelaufen.","x":")" +
                                           std::string(1000 * 1000, 'x') + "\"}");
                  },
                  test::EMAIL, Launcher{"Abo abgelaufen."}},
        LoginCase{"Status404BeyondOneMebibyte",
                  [] { return canned(404, std::string(2 * 1024 * 1024, 'x')); }, test::EMAIL,
                  Status{404}},
        LoginCase{"Status500BeyondOneMebibyte",
                  [] { return canned(500, std::string(2 * 1024 * 1024, 'x')); }, test::EMAIL,
                  Status{500}},
        LoginCase{"Status503WithoutEnd", canned(503, std::string(4096, 'x'), Behaviour::endless),
                  test::EMAIL, Status{503}},
        LoginCase{"AnswerJustUnderOneMebibyte",
                  [] {
                    return canned(200, R"({"token":"t","device_session":"d","x":")" +
                                           std::string(1000 * 1000, 'x') + "\"}");
                  },
                  test::EMAIL, SessionValue{"t", "d"}},
        LoginCase{"AnswerNestedDeeperThan128",
                  canned(200, R"({"token":"t","device_session":"d","x":)" + nested(129) + "}"),
                  test::EMAIL, NotJson{}},
        LoginCase{"AnswerNested128Deep",
                  canned(200, R"({"token":"t","device_session":"d","x":)" + nested(127) + "}"),
                  test::EMAIL, SessionValue{"t", "d"}},
        LoginCase{"NotJson", canned(200, "<html>Anmeldung</html>"), test::EMAIL, NotJson{}},
        LoginCase{"EmptyBody", canned(200, ""), test::EMAIL, NotJson{}},
        LoginCase{"JsonArray", canned(200, R"([{"token":"t","device_session":"d"}])"), test::EMAIL,
                  NotJson{}}),
    [](const auto& row) { return std::string(row.param.name); });

class ApiTest : public test::ServiceTest {};

// A token that is not a valid cookie value, from the login answer or from session.json, never
// reaches a request: the login fails, the stored session counts as none and stays as it is.
// A redirect is never followed: the text names the host it points to, without path or query, and
// no further request is sent.
TEST_F(ApiTest, RedirectFailsNamingWhereItPoints) {
  const std::string target = service->address() + "/ziel";
  const auto answer = test::redirect(target + "?token=tok-GEHEIM-42#x", "{}");
  service->set_answer("/api/desktop/login", answer);
  service->set_answer("/api/download/my", answer);
  for (const auto& [path, exchange] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"/api/desktop/login", [] { api_login(test::EMAIL, test::PASSWORD); }},
           {"/api/download/my", [] {
              download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
            }}}) {
    try {
      exchange();
      ADD_FAILURE() << path << ": the exchange succeeded";
    } catch (const HttpStatusError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Der Server hat die Anfrage an eine andere Adresse umgeleitet. Bitte versuche es "
                "später erneut. Bleibt der Fehler bestehen, schreib an " +
                    std::string(OLVARO_SUPPORT_EMAIL) + ".\nDetails: Server " + service->address() +
                    ", HTTP-Status 302, umgeleitet nach " + service->address());
    }
  }
  EXPECT_EQ(service->requests().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(APP_DIR));
}

TEST_F(ApiTest, TokenThatIsNoCookieValueIsNeverSent) {
  for (const std::string token : {"t\r\nX-Extra: 1", "t\nX-Extra: 1", "t;admin=1", "t u",
                                  "t\xC3\xA4", "", "t\"", "t,u", "t\\", "t\x7F", "t\t"}) {
    const nlohmann::json answer = {{"token", token}, {"device_session", "d"}};
    service->set_answer("/api/desktop/login", canned(200, answer.dump()));
    expect_outcome<SessionValue>(Launcher{UNEXPECTED}, [] {
      const Session session = api_login(test::EMAIL, test::PASSWORD);
      return SessionValue{session.token, session.device_session};
    });

    const std::string stored = session_json_text(token, "d");
    test::write_file(SESSION_FILE, stored);
    EXPECT_FALSE(_load_session().present()) << stored;
    EXPECT_EQ(test::read_file(SESSION_FILE), stored);

    EXPECT_THROW(download_setup_package(token, "d", [](const std::string&) {}), TransportError);
  }
  for (const auto& request : service->requests()) {
    EXPECT_EQ(request.path, "/api/desktop/login");
    EXPECT_EQ(request.cookie, "");
  }
}

// The login's limit, waited out once: a server that never answers ends the login after 15 s with
// the time-limit text.
TEST_F(ApiTest, LoginToASilentServerEndsWithTheTimeLimitText) {
  service->set_answer("/api/desktop/login", canned(200, "{}", Behaviour::silent));
  try {
    api_login(test::EMAIL, test::PASSWORD);
    ADD_FAILURE() << "the login succeeded";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.kind(), TransportError::Kind::timeout);
    EXPECT_EQ(error.what(),
              "Zeitüberschreitung: Der Server hat 15 Sekunden lang nicht geantwortet. Bitte prüfe "
              "deine Internetverbindung und versuche es erneut.\nDetails: Server " +
                  service->address());
  }
}

TEST_F(ApiTest, LoginSendsTheThreeMembersInOrderAsJson) {
  const std::string email = "j\xC3\xB6rg@example.de";
  const std::string password = "p\xC3\xA4ss \"w\\ort\"";
  service->set_answer("/api/desktop/login", canned(200, R"({"token":"t","device_session":"d"})"));
  api_login(email, password);
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/desktop/login");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].cookie, "");
  const nlohmann::ordered_json body = nlohmann::ordered_json::parse(requests[0].body);
  EXPECT_EQ(body, (nlohmann::ordered_json{
                      {"email", email}, {"password", password}, {"device_name", _device_name()}}));
  EXPECT_EQ(body.begin().key(), "email");
  EXPECT_EQ(std::next(body.begin(), 2).key(), "device_name");
}

#ifdef __linux__
TEST(DeviceName, IsTheNetworkNameOrTheFallback) {
  const std::pair<std::string, std::string> cases[] = {
      {"rechner-7.local", "rechner-7.local"},
      {"", test::texts::UNKNOWN_DEVICE},
  };
  for (const auto& [host_name, device_name] : cases) {
    // A child process with a host name of its own (needs the right to create a UTS namespace).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(host_name.data(), host_name.size()) != 0) {
        ::_exit(77);
      }
      ::_exit(_device_name() == device_name ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to change the host name";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "host name \"" << host_name << "\"";
  }
}
#endif

struct DownloadCase {
  const char* name;
  std::optional<devservice::CannedAnswer> answer;
  const char* token;
  const char* device_session;
  Outcome<std::string> expected;
};

void PrintTo(const DownloadCase& row, std::ostream* out) {
  *out << row.name;
}

class DownloadTest : public test::ServiceTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, AnswerIsMappedToPackageOrFailure) {
  if (GetParam().answer) service->set_answer("/api/download/my", *GetParam().answer);
  std::vector<std::string> stages;
  expect_outcome<std::string>(GetParam().expected, [&] {
    return download_setup_package(GetParam().token, GetParam().device_session,
                                  [&](const std::string& text) { stages.push_back(text); });
  });
  EXPECT_EQ(stages, std::vector<std::string>{"Lade dein persoenliches Setup herunter ..."});
  EXPECT_FALSE(std::filesystem::exists(APP_DIR));
}

const std::string NO_CONFIGURATION = test::texts::no_configuration(OLVARO_DISPLAY_DOMAIN);

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadTest,
    testing::Values(
        DownloadCase{"Accepted", {}, test::TOKEN, test::DEVICE_SESSION, test::test_package()},
        DownloadCase{
            "WrongDeviceSession", {}, test::TOKEN, "ds-alt", Launcher{SESSION_EXPIRED_TEXT}},
        DownloadCase{
            "WrongToken", {}, "tok-alt", test::DEVICE_SESSION, Launcher{SESSION_EXPIRED_TEXT}},
        DownloadCase{"NoConfiguration", {}, "tok-neu", "ds-neu", Launcher{NO_CONFIGURATION}},
        DownloadCase{"Status401WithBody", canned(401, "PK\x03\x04"), test::TOKEN,
                     test::DEVICE_SESSION, Launcher{SESSION_EXPIRED_TEXT}},
        DownloadCase{"Status403", canned(403, R"({"detail":"x"})"), test::TOKEN,
                     test::DEVICE_SESSION, Status{403}},
        DownloadCase{"Status500", canned(500, ""), test::TOKEN, test::DEVICE_SESSION, Status{500}},
        DownloadCase{"Redirect", test::redirect("/paket.zip", test::test_package()), test::TOKEN,
                     test::DEVICE_SESSION, Status{302}},
        DownloadCase{"EmptyBody", canned(200, ""), test::TOKEN, test::DEVICE_SESSION,
                     std::string()},
        DownloadCase{"HtmlIsTakenAsIs", canned(200, "<html></html>"), test::TOKEN,
                     test::DEVICE_SESSION, std::string("<html></html>")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ApiTest, DownloadSendsSessionInQueryAndTokenAsCookieAfterReporting) {
  service->set_answer("/api/download/my", canned(200, "PK"));
  std::size_t requests_when_reported = 99;
  download_setup_package("tok-1", "ds 1&x=y", [&](const std::string&) {
    requests_when_reported = service->requests().size();
  });
  EXPECT_EQ(requests_when_reported, 0u);
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/download/my?device_session=ds+1%26x%3Dy&platform=mac");
  EXPECT_EQ(requests[0].cookie, "token=tok-1");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(ApiTest, LargePackageArrivesWhole) {
  std::string package(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 % 251);
  service->set_answer("/api/download/my", canned(200, package));
  EXPECT_EQ(download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {}),
            package);
}

TEST_F(ApiTest, EmptyServerMakesEveryAddressABarePath) {
  use_server("");
  try {
    api_login(test::EMAIL, test::PASSWORD);
    FAIL() << "the login did not fail";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.kind(), TransportError::Kind::bad_address);
    EXPECT_TRUE(
        std::string(error.what()).ends_with("\nDetails: Adresse \u201E\u201C ohne Schema und Host"))
        << error.what();
  }
  EXPECT_THROW(download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {}),
               TransportError);
}

TEST_F(ApiTest, ServerWithTrailingSlashDoublesTheSlash) {
  // The service knows neither doubled path and answers 404.
  use_server(service->address() + "/");
  EXPECT_THROW(api_login(test::EMAIL, test::PASSWORD), HttpStatusError);
  EXPECT_THROW(download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {}),
               LauncherError);
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "//api/desktop/login");
  EXPECT_EQ(requests[1].path, "//api/download/my");
}

TEST_F(ApiTest, UnsetServerIsTheHttpsDefault) {
  use_server(std::nullopt);
  EXPECT_EQ(SERVER, OLVARO_DEFAULT_SERVER);
  EXPECT_TRUE(SERVER.starts_with("https://")) << SERVER;
}

// Each kind of failure of both exchanges; no failure text may show a credential or the query.
// (The time limit's text is checked with a short limit in the HTTP tests.)
TEST_F(ApiTest, FailureTextsNeverShowCredentials) {
  const std::vector<std::pair<std::string, std::optional<devservice::CannedAnswer>>> setups = {
      {"status", canned(500, "")},
      {"not json", canned(200, "<html>")},
      {"cut", canned(200, "abc", Behaviour::cut)},
      {"insecure", std::nullopt},
      {"empty server", std::nullopt},
  };
  const std::string port = service->address().substr(service->address().rfind(':') + 1);
  for (const auto& [name, answer] : setups) {
    std::vector<std::string> texts;
    use_server(name == "insecure"       ? "http://192.0.2.1:" + port
               : name == "empty server" ? std::string()
                                        : service->address());
    if (answer) {
      service->set_answer("/api/desktop/login", *answer);
      service->set_answer("/api/download/my", *answer);
    }
    try {
      api_login(test::EMAIL, test::PASSWORD);
    } catch (const std::exception& error) {
      texts.push_back(error.what());
    }
    try {
      download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
    } catch (const std::exception& error) {
      texts.push_back(error.what());
    }
    EXPECT_EQ(texts.size(), name == "not json" ? 1u : 2u) << name;
    for (const std::string& text : texts) {
      for (const char* secret : {test::PASSWORD, test::TOKEN, test::DEVICE_SESSION, "?"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << name << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace olvaro
