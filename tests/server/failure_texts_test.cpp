// The launcher's own failure texts of the web service's exchanges, each as its failure produces it:
// what happened and what to do first, in German, then on a line of its own the detail for
// support, which names no path, no query and no credential.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "closed_port.h"
#include "german_text.h"
#include "request.h"
#include "server/api.h"
#include "server/http.h"
#include "service_fixture.h"
#include "state/app_dir.h"

namespace olvaro {
namespace {

using Behaviour = devservice::CannedAnswer::Behaviour;

class FailureTexts : public test::ServiceTest {};

// The text of whatever the exchange throws; "" when it succeeds.
std::string text_of(const std::function<void()>& exchange) {
  try {
    exchange();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST_F(FailureTexts, EachSaysWhatHappenedAndWhatToDoThenTheDetail) {
  const auto login = [] { api_login(test::EMAIL, test::PASSWORD); };
  const auto download = [] {
    download_setup_package(test::TOKEN, test::DEVICE_SESSION, [](const std::string&) {});
  };
  const std::string service_address = service->address();
  const test::TestCerts& certs = test::test_certs();
  std::optional<devservice::Service> untrusted;
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> exchange;
  };
  const std::vector<Row> rows{
      {"login: the server reports an error",
       [&] { service->set_answer("/api/desktop/login", test::canned(503, "{}")); }, login},
      {"login: the answer is no JSON object",
       [&] { service->set_answer("/api/desktop/login", test::canned(200, "[1]")); }, login},
      {"download: redirected",
       [&] {
         service->set_answer("/api/download/my",
                             test::redirect(service_address + "/ziel?token=x", ""));
       },
       download},
      {"nobody listens",
       [&] { use_server("http://127.0.0.1:" + std::to_string(test::closed_port())); }, login},
      {"the server stays silent",
       [&] { service->set_answer("/p", test::canned(200, "{}", Behaviour::silent)); },
       [] { http_request(test::get("/p?q=1")); }},
      {"the server's certificate is not trusted",
       [&] {
         untrusted.emplace(test::test_config());
         untrusted->start(0, devservice::Tls{certs.self_cert, certs.self_key});
         use_server(untrusted->address());
       },
       login},
      {"plain http to another computer", [&] { use_server("http://example.com"); }, login},
      {"another scheme", [&] { use_server("ftp://example.com"); }, login},
      {"an unreadable proxy address",
       [&] {
         use_server("https://dienst.olvaro.test");
         test::set_env("https_proxy", "http://anna:geheim@:1");
       },
       login},
      {"a proxy that nobody runs",
       [&] {
         use_server("https://dienst.olvaro.test");
         test::set_env("https_proxy", "http://127.0.0.1:" + std::to_string(test::closed_port()));
       },
       login},
      {"a stored token that is no cookie value", [] {},
       [] { download_setup_package("tok;en", test::DEVICE_SESSION, [](const std::string&) {}); }},
  };
  for (const Row& row : rows) {
    row.arrange();
    const std::string text = text_of(row.exchange);
    test::set_env("https_proxy", std::nullopt);
    use_server(service_address);
    const std::size_t detail = text.find("\nDetails: ");
    ASSERT_NE(detail, std::string::npos) << row.name << ": " << text;
    const std::string first_line = text.substr(0, detail);
    EXPECT_EQ(first_line.find('\n'), std::string::npos) << row.name << ": " << text;
    EXPECT_NE(first_line.find(". Bitte "), std::string::npos) << row.name << ": " << text;
    EXPECT_EQ(test::misspelt_word(text), "") << row.name << ": " << text;
    const std::string rest = text.substr(detail + 1);
    EXPECT_EQ(rest.find('\n'), std::string::npos) << row.name << ": " << text;
    for (const char* hidden : {"/api/", "/ziel", "/p", "?", "geheim", "anna", test::PASSWORD}) {
      EXPECT_EQ(rest.find(hidden), std::string::npos)
          << row.name << ": " << hidden << " in " << text;
    }
  }
}

}  // namespace
}  // namespace olvaro
