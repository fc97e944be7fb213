#include "server/checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "made_when_run.h"
#include "service_fixture.h"
#include "state/app_dir.h"

namespace olvaro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::canned;
using Behaviour = devservice::CannedAnswer::Behaviour;

// Far beyond an exchange with the stand-in, however busy the machine is; a silent answer waits it.
constexpr auto LIMIT = 10s;

std::optional<std::pair<std::string, std::string>> offer_of(
    const std::optional<UpdateOffer>& offer) {
  if (!offer) return std::nullopt;
  return std::pair{offer->version, offer->changelog};
}

struct UpdateCase {
  const char* name;
  test::MadeWhenRun<devservice::CannedAnswer> answer;
  test::MadeWhenRun<std::optional<std::pair<std::string, std::string>>>
      offer;  // version, changelog
};

void PrintTo(const UpdateCase& row, std::ostream* out) {
  *out << row.name;
}

class UpdateCheckTest : public test::ServiceTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCheckTest, OffersOnlyANewerVersion) {
  service->set_answer("/api/desktop/version", test::made(GetParam().answer));
  EXPECT_EQ(offer_of(check_for_update(LIMIT)), test::made(GetParam().offer));
  EXPECT_FALSE(std::filesystem::exists(APP_DIR));
}

devservice::CannedAnswer version(const std::string& members) {
  return canned(200, "{" + members + "}");
}

using Offer = std::pair<std::string, std::string>;

// A JSON array nested depth levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckTest,
    testing::Values(
        UpdateCase{"Equal", version(R"("version":"2026-09-05","changelog":"x")"), {}},
        UpdateCase{"NextDay", version(R"("version":"2026-09-06","changelog":"Neu")"),
                   Offer{"2026-09-06", "Neu"}},
        UpdateCase{"NextMonth", version(R"("version":"2026-10-01")"), Offer{"2026-10-01", ""}},
        UpdateCase{"DayBefore", version(R"("version":"2026-09-04")"), {}},
        UpdateCase{"MonthBefore", version(R"("version":"2026-08-31")"), {}},
        UpdateCase{"LongerWithLocalPrefix", version(R"("version":"2026-09-05.1")"),
                   Offer{"2026-09-05.1", ""}},
        UpdateCase{"ShortDigitsSortByCharacter", version(R"("version":"2026-9-1")"),
                   Offer{"2026-9-1", ""}},
        UpdateCase{"ShorterPrefix", version(R"("version":"2026-09")"), {}},
        UpdateCase{"NonAsciiSortsAfterDigits", version(R"("version":"2026-09-0\u00e9")"),
                   Offer{"2026-09-0\xC3\xA9", ""}},
        UpdateCase{"Absent", version(R"("changelog":"x")"), {}},
        UpdateCase{"Empty", version(R"("version":"")"), {}},
        UpdateCase{"Null", version(R"("version":null)"), {}},
        UpdateCase{"Number", version(R"("version":20261001)"), {}},
        UpdateCase{"True", version(R"("version":true)"), {}},
        UpdateCase{"List", version(R"("version":["2026-10-01"])"), {}},
        UpdateCase{"Object", version(R"("version":{"v":"2026-10-01"})"), {}},
        UpdateCase{"ChangelogNull", version(R"("version":"2026-10-01","changelog":null)"),
                   Offer{"2026-10-01", ""}},
        UpdateCase{"ChangelogList", version(R"("version":"2026-10-01","changelog":["a", 2])"),
                   Offer{"2026-10-01", R"(["a",2])"}},
        UpdateCase{"ChangelogNestedWithinTheBound",
                   version(R"("version":"2026-10-01","changelog":)" + nested(100)),
                   Offer{"2026-10-01", nested(100)}},
        UpdateCase{
            "ChangelogNestedDeeply",
            [] { return version(R"("version":"2026-10-01","changelog":)" + nested(300'000)); },
            {}},
        UpdateCase{"ChangelogUnchanged",
                   version(R"("version":"2026-10-01","changelog":"  Zeile 1\nZeile 2\n")"),
                   Offer{"2026-10-01", "  Zeile 1\nZeile 2\n"}},
        UpdateCase{"OtherSuccessStatus", canned(203, R"({"version":"2026-10-01"})"),
                   Offer{"2026-10-01", ""}},
        UpdateCase{"Status404", canned(404, R"({"version":"2026-10-01"})"), {}},
        UpdateCase{"Redirect", test::redirect("/neu", R"({"version":"2026-10-01"})"), {}},
        UpdateCase{"Status500", canned(500, R"({"version":"2026-10-01"})"), {}},
        UpdateCase{"HtmlPage", canned(200, "<html><body>Wartung</body></html>"), {}},
        UpdateCase{"JsonList", canned(200, R"([{"version":"2026-10-01"}])"), {}},
        UpdateCase{"Silent", canned(200, R"({"version":"2026-10-01"})", Behaviour::silent), {}},
        UpdateCase{"Cut", canned(200, R"({"version":"2026-10-01"})", Behaviour::cut), {}},
        UpdateCase{"Endless", canned(200, R"({"version":"2026-10-01",)", Behaviour::endless), {}},
        UpdateCase{"JustWithinTheBound",
                   [] {
                     return version(R"("version":"2026-10-01","changelog":")" +
                                    std::string(CHECK_MAX_ANSWER - 4096, 'x') + "\"");
                   },
                   []() -> std::optional<Offer> {
                     return Offer{"2026-10-01", std::string(CHECK_MAX_ANSWER - 4096, 'x')};
                   }},
        UpdateCase{"BeyondTheBound",
                   [] {
                     return version(R"("version":"2026-10-01","changelog":")" +
                                    std::string(CHECK_MAX_ANSWER, 'x') + "\"");
                   },
                   {}}),
    [](const auto& row) { return std::string(row.param.name); });

class ChecksTest : public test::ServiceTest {};

TEST_F(ChecksTest, UnreachableServiceGivesNothing) {
  service->stop();
  EXPECT_FALSE(check_for_update(LIMIT));
  EXPECT_FALSE(check_announcement(LIMIT));
  use_server("http://example.com");
  EXPECT_FALSE(check_for_update(LIMIT));
  EXPECT_FALSE(check_announcement(LIMIT));
  use_server("");
  EXPECT_FALSE(check_for_update(LIMIT));
  EXPECT_FALSE(check_announcement(LIMIT));
  EXPECT_FALSE(std::filesystem::exists(APP_DIR));
}

TEST_F(ChecksTest, RedirectGivesNothing) {
  service->set_answer("/api/desktop/announcement",
                      test::redirect("/neu", R"({"announcement":{"id":"a1","title":"Neu"}})"));
  EXPECT_FALSE(check_announcement(LIMIT));
  EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(ChecksTest, ChecksSendNoSession) {
  check_for_update(LIMIT);
  check_announcement(LIMIT);
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/desktop/version");
  EXPECT_EQ(requests[1].target, "/api/desktop/announcement");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.cookie, "");
    EXPECT_EQ(request.body, "");
  }
}

struct AnnouncementCase {
  const char* name;
  test::MadeWhenRun<std::string> body;  // the whole answer (status 200)
  std::optional<std::string> seen;      // content of the seen-announcement file
  bool shown;
};

void PrintTo(const AnnouncementCase& row, std::ostream* out) {
  *out << row.name;
}

class AnnouncementCheckTest : public test::ServiceTest,
                              public testing::WithParamInterface<AnnouncementCase> {};

TEST_P(AnnouncementCheckTest, ShowsOnlyAnAnnouncementNotSeenYet) {
  const std::string body = test::made(GetParam().body);
  service->set_answer("/api/desktop/announcement", canned(200, body));
  if (GetParam().seen) test::write_file(SEEN_ANNOUNCEMENT_FILE, *GetParam().seen);
  const auto announcement = check_announcement(LIMIT);
  if (GetParam().shown) {
    ASSERT_TRUE(announcement);
    EXPECT_EQ(*announcement, json::parse(body)["announcement"]);
  } else {
    EXPECT_FALSE(announcement) << announcement->dump();
  }
  if (GetParam().seen) {
    EXPECT_EQ(test::read_file(SEEN_ANNOUNCEMENT_FILE), *GetParam().seen);
  } else {
    EXPECT_FALSE(std::filesystem::exists(APP_DIR));
  }
}

std::string with(const std::string& announcement) {
  return R"({"announcement":)" + announcement + "}";
}

const std::string A1 = with(R"({"id":"a1","title":"Neu","body":"Text","extra":[1]})");

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnouncementCheckTest,
    testing::Values(
        AnnouncementCase{"NoFile", A1, {}, true}, AnnouncementCase{"SameIdStored", A1, "a1", false},
        AnnouncementCase{"OtherIdStored", A1, "a2", true},
        AnnouncementCase{"StoredWithLineEnd", A1, "a1\n", false},
        AnnouncementCase{"StoredWithBlanks", A1, " \t a1 \r\n", false},
        AnnouncementCase{"StoredWithUnicodeSpace", A1,
                         "\xE3\x80\x80"
                         "a1\xC2\xA0",
                         false},
        AnnouncementCase{"StoredWithZeroWidthSpace", A1,
                         "\xE2\x80\x8B"
                         "a1",
                         true},
        AnnouncementCase{"StoredWithByteOrderMark", A1,
                         "\xEF\xBB\xBF"
                         "a1",
                         true},
        AnnouncementCase{"ReceivedIdWithLeadingBlank", with(R"({"id":" a1"})"), "a1", true},
        AnnouncementCase{"ReceivedIdWithTrailingBlank", with(R"({"id":"a1 "})"), "a1 ", true},
        AnnouncementCase{"NoId", with(R"({"title":"T"})"), "", true},
        AnnouncementCase{"NullId", with(R"({"id":null})"), "", true},
        AnnouncementCase{"NumberId", with(R"({"id":5})"), "5", true},
        AnnouncementCase{"EmptyIdNoFile", with(R"({"id":"","title":"T"})"), {}, false},
        AnnouncementCase{"EmptyIdEmptyFile", with(R"({"id":"","title":"T"})"), "", false},
        AnnouncementCase{"EmptyIdBlankFile", with(R"({"id":"","title":"T"})"), " \n", false},
        AnnouncementCase{"EmptyIdOtherStored", with(R"({"id":"","title":"T"})"), "x", true},
        AnnouncementCase{"Null", with("null"), {}, false},
        AnnouncementCase{"Absent", R"({"other":1})", {}, false},
        AnnouncementCase{"EmptyObject", with("{}"), {}, false},
        AnnouncementCase{"EmptyText", with(R"("")"), {}, false},
        AnnouncementCase{"False", with("false"), {}, false},
        AnnouncementCase{"Zero", with("0"), {}, false},
        AnnouncementCase{"EmptyList", with("[]"), {}, false},
        AnnouncementCase{"Text", with(R"("Hallo")"), {}, false},
        AnnouncementCase{"Number", with("3"), {}, false},
        AnnouncementCase{"True", with("true"), {}, false},
        AnnouncementCase{"List", with(R"([{"id":"a1"}])"), {}, false},
        AnnouncementCase{"StoredNotUtf8", A1, "\xFF", false},
        AnnouncementCase{"StoredOverlongUtf8", A1, "\xC0\xAF", false},
        AnnouncementCase{"StoredSurrogate", A1, "\xED\xA0\x80", false},
        AnnouncementCase{"StoredCutUtf8", A1, "a\xC3", false},
        AnnouncementCase{"StoredNotUtf8OtherId", with(R"({"id":"b"})"), "b\xFF", false},
        AnnouncementCase{"NestedDeeply",
                         [] { return with(R"({"id":"a9","body":)" + nested(300'000) + "}"); },
                         {},
                         false},
        AnnouncementCase{"HtmlPage", "<html><body>Wartung</body></html>", {}, false},
        AnnouncementCase{"JsonList", "[" + A1 + "]", {}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ChecksTest, EveryUnicodeWhiteSpaceAroundTheStoredIdIsIgnored) {
  const char* const white[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",
      "\x1C",         "\x1D",         "\x1E",         "\x1F",         " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  service->set_answer("/api/desktop/announcement", canned(200, A1));
  for (const char* space : white) {
    test::write_file(SEEN_ANNOUNCEMENT_FILE, std::string(space) + "a1" + space);
    EXPECT_FALSE(check_announcement(LIMIT)) << testing::PrintToString(space);
  }
  // Not white space: U+180E, U+200B, U+2060, U+FEFF; and a space inside the id counts.
  for (const char* other : {"\xE1\xA0\x8E", "\xE2\x80\x8B", "\xE2\x81\xA0", "\xEF\xBB\xBF"}) {
    test::write_file(SEEN_ANNOUNCEMENT_FILE, std::string("a1") + other);
    EXPECT_TRUE(check_announcement(LIMIT)) << testing::PrintToString(other);
  }
  test::write_file(SEEN_ANNOUNCEMENT_FILE, "a 1");
  EXPECT_TRUE(check_announcement(LIMIT));
}

TEST_F(ChecksTest, UnreadableSeenFileGivesNothing) {
  service->set_answer("/api/desktop/announcement", canned(200, A1));
  std::filesystem::create_directories(SEEN_ANNOUNCEMENT_FILE);
  EXPECT_FALSE(check_announcement(LIMIT));
}

TEST_F(ChecksTest, FailedAnswersGiveNoAnnouncement) {
  for (const auto& answer : {canned(404, A1), canned(500, A1), canned(200, A1, Behaviour::silent),
                             canned(200, A1, Behaviour::cut)}) {
    service->set_answer("/api/desktop/announcement", answer);
    EXPECT_FALSE(check_announcement(LIMIT));
  }
}

TEST_F(ChecksTest, ShownAnnouncementIsNotOfferedAgain) {
  service->set_answer("/api/desktop/announcement", canned(200, A1));
  const auto announcement = check_announcement(LIMIT);
  ASSERT_TRUE(announcement);
  _mark_announcement_seen(announcement->value("id", json("")));
  EXPECT_EQ(test::read_file(SEEN_ANNOUNCEMENT_FILE), "a1");
  EXPECT_FALSE(check_announcement(LIMIT));

  service->set_answer("/api/desktop/announcement", canned(200, with(R"({"id":"a2"})")));
  EXPECT_TRUE(check_announcement(LIMIT));
}

struct MarkCase {
  const char* name;
  json id;
  std::optional<std::string> stored;  // file content afterwards; nothing: unchanged
};

void PrintTo(const MarkCase& row, std::ostream* out) {
  *out << row.name;
}

class MarkSeenTest : public test::TempHome, public testing::WithParamInterface<MarkCase> {};

TEST_P(MarkSeenTest, WritesTextsAndEmptyValuesOnly) {
  for (const bool file_before : {false, true}) {
    if (file_before) test::write_file(SEEN_ANNOUNCEMENT_FILE, "older-and-longer-id");
    _mark_announcement_seen(GetParam().id);
    if (GetParam().stored) {
      EXPECT_EQ(test::read_file(SEEN_ANNOUNCEMENT_FILE), *GetParam().stored);
    } else if (file_before) {
      EXPECT_EQ(test::read_file(SEEN_ANNOUNCEMENT_FILE), "older-and-longer-id");
    } else {
      EXPECT_FALSE(std::filesystem::exists(SEEN_ANNOUNCEMENT_FILE));
    }
    for (const auto& entry : std::filesystem::directory_iterator(APP_DIR)) {
      EXPECT_EQ(entry.path(), SEEN_ANNOUNCEMENT_FILE) << "left behind: " << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkSeenTest,
    testing::Values(MarkCase{"Text", "a1", "a1"},
                    MarkCase{"TextUnchanged", " \xC3\xA4 x\n", " \xC3\xA4 x\n"},
                    MarkCase{"EmptyText", "", ""}, MarkCase{"Null", nullptr, ""},
                    MarkCase{"False", false, ""}, MarkCase{"Zero", 0, ""},
                    MarkCase{"EmptyList", json::array(), ""},
                    MarkCase{"EmptyObject", json::object(), ""}, MarkCase{"Number", 5, {}},
                    MarkCase{"True", true, {}}, MarkCase{"List", json::array({1}), {}},
                    MarkCase{"Object", json{{"a", 1}}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ChecksTest, UnwritableApplicationDirectoryIsIgnored) {
  test::write_file(home / "Library", "a file where a folder belongs");
  _mark_announcement_seen("a1");
  EXPECT_FALSE(std::filesystem::exists(SEEN_ANNOUNCEMENT_FILE));
}

}  // namespace
}  // namespace olvaro
