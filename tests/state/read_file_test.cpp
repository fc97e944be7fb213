// Reading a state file: only a regular file (or a link to one) is read, never waited for.
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "special_file.h"
#include "state/app_dir.h"
#include "state/read_file.h"
#include "state/session.h"
#include "state_fixture.h"
#include "temp_home.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Runs read; gives up after ten seconds, releasing a reader that waits for a writer of a named
// pipe.
template <typename Result>
std::optional<Result> within_ten_seconds(const fs::path& path,
                                         const std::function<Result()>& read) {
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return reading.get();
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  reading.wait();
  if (writer >= 0) ::close(writer);
  return std::nullopt;
}

TEST_F(StateTest, StateFilesThatAreNoFilesReadAsUnreadableAndStayAsTheyAre) {
  for (const auto kind :
       {test::Special::named_pipe, test::Special::directory, test::Special::socket}) {
    SCOPED_TRACE(test::special_name(kind));
    fs::remove_all(home / "Library");
    test::make_special(SESSION_FILE, kind);
    test::make_special(SEEN_ANNOUNCEMENT_FILE, kind);

    const auto session = within_ten_seconds<StoredSession>(SESSION_FILE, _load_session);
    ASSERT_TRUE(session) << "reading session.json did not return";
    EXPECT_FALSE(session->token);
    EXPECT_FALSE(session->device_session);
    const auto seen = within_ten_seconds<std::optional<std::string>>(
        SEEN_ANNOUNCEMENT_FILE, [] { return read_regular_file(SEEN_ANNOUNCEMENT_FILE); });
    ASSERT_TRUE(seen) << "reading seen_announcement.txt did not return";
    EXPECT_FALSE(*seen);

    EXPECT_EQ(test::type_at(SESSION_FILE), test::file_type_of(kind));
    EXPECT_EQ(test::type_at(SEEN_ANNOUNCEMENT_FILE), test::file_type_of(kind));
  }
}

TEST_F(StateTest, ALinkToARegularFileReadsThrough) {
  write_file(home / "elsewhere.json", R"({"token": "t", "device_session": "d"})");
  fs::create_directories(APP_DIR);
  fs::create_symlink(home / "elsewhere.json", SESSION_FILE);
  EXPECT_TRUE(_load_session().present());
  EXPECT_EQ(read_regular_file(SESSION_FILE), R"({"token": "t", "device_session": "d"})");
}

}  // namespace
}  // namespace olvaro
