// Every reader of a JSON text, the stored session's and the web service's answers': a text that
// holds a NUL byte is no JSON, whatever comes before it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "server/api.h"
#include "server/checks.h"
#include "server/http.h"
#include "service_fixture.h"
#include "state/launcher_error.h"
#include "state/session.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using test::canned;

constexpr auto LIMIT =
    10s;  // far beyond an exchange with the stand-in, however busy the machine is

struct Reader {
  const char* name;
  std::string text;  // a text the reader takes
  // Whether the reader takes the text, served by service where it is an answer.
  std::function<bool(devservice::Service& service, const std::string& text)> takes;
};

void PrintTo(const Reader& row, std::ostream* out) {
  *out << row.name;
}

class NulByteTest : public test::ServiceTest, public testing::WithParamInterface<Reader> {};

TEST_P(NulByteTest, TextWithANulByteIsNoJson) {
  const Reader& reader = GetParam();
  ASSERT_TRUE(reader.takes(*service, reader.text));
  for (const std::string& after : {std::string("junk"), std::string(), std::string(" ")}) {
    const std::string text = reader.text + std::string(1, '\0') + after;
    EXPECT_FALSE(reader.takes(*service, text)) << "followed by \"" << after << "\"";
  }
  EXPECT_FALSE(reader.takes(*service, std::string(1, '\0') + reader.text));
}

bool login_takes(devservice::Service& service, const std::string& text) {
  service.set_answer("/api/desktop/login", canned(200, text));
  try {
    api_login(test::EMAIL, test::PASSWORD);
    return true;
  } catch (const JsonAnswerError&) {
    return false;
  }
}

bool refusal_takes(devservice::Service& service, const std::string& text) {
  service.set_answer("/api/desktop/login", canned(403, text));
  try {
    api_login(test::EMAIL, test::PASSWORD);
  } catch (const LauncherError& error) {
    return std::string(error.what()) == "Abo abgelaufen.";
  }
  return false;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NulByteTest,
    testing::Values(Reader{"SessionFile", R"({"token": "t", "device_session": "d"})",
                           [](devservice::Service&, const std::string& text) {
                             return parse_session_text(text).present();
                           }},
                    Reader{"LoginAnswer", R"({"token":"t","device_session":"d"})", login_takes},
                    Reader{"LoginRefusal", R"({"detail":"Abo abgelaufen."})", refusal_takes},
                    Reader{"VersionAnswer", R"({"version":"2099-01-01","changelog":"neu"})",
                           [](devservice::Service& service, const std::string& text) {
                             service.set_answer("/api/desktop/version", canned(200, text));
                             return check_for_update(LIMIT).has_value();
                           }},
                    Reader{"AnnouncementAnswer",
                           R"({"announcement":{"id":"a1","title":"T","body":"B"}})",
                           [](devservice::Service& service, const std::string& text) {
                             service.set_answer("/api/desktop/announcement", canned(200, text));
                             return check_announcement(LIMIT).has_value();
                           }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace olvaro
