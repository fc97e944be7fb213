// Whatever stands where the installation and the logs write (a planted link, a named pipe, a
// socket, a folder) is replaced without being written through, or the write fails with a text
// that names the place; it never holds the installation up.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>

#include "install/setup_install.h"
#include "product_start/shell_start.h"
#include "special_file.h"
#include "state/app_dir.h"
#include "state/debug_log.h"
#include "state/install_marker.h"
#include "state/write_all.h"
#include "temp_home.h"
#include "zip_maker.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

enum class Place { entry, archive, marker, debug_log, product_log };
enum class Kind { link, named_pipe, socket, folder };

struct InTheWay {
  Place place;
  Kind kind;
};

const char* place_name(Place place) {
  switch (place) {
    case Place::entry:
      return "entry";
    case Place::archive:
      return "archive";
    case Place::marker:
      return "marker";
    case Place::debug_log:
      return "debug_log";
    case Place::product_log:
      return "product_log";
  }
  return "";
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::link:
      return "link";
    case Kind::named_pipe:
      return "named_pipe";
    case Kind::socket:
      return "socket";
    case Kind::folder:
      return "folder";
  }
  return "";
}

void PrintTo(const InTheWay& row, std::ostream* out) {
  *out << place_name(row.place) << "_" << kind_name(row.kind);
}

fs::path path_of(Place place) {
  switch (place) {
    case Place::entry:
      return INSTALL_DIR / "payload.bin";
    case Place::archive:
      return APP_DIR / "olvaro_setup.zip";
    case Place::marker:
      return install_marker_path();
    case Place::debug_log:
      return APP_DIR / "launcher_debug.log";
    case Place::product_log:
      return APP_DIR / "olvaro_stderr.log";
  }
  return {};
}

const std::string& package() {
  static const std::string zip =
      test::make_zip({{"payload.bin", "payload"}, {"olvaro_voice.py", ""}});
  return zip;
}

// Runs the write on a thread of its own and waits for it at most 30 s, so that a write held up for
// good fails the test instead of hanging it. The failure's text, or nothing when it succeeded.
std::optional<std::string> within_bound(std::function<void()> write, bool& ended) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> result = promise->get_future();
  std::thread([write = std::move(write), promise] {
    try {
      write();
      promise->set_value(std::nullopt);
    } catch (const std::exception& error) {
      promise->set_value(std::string(error.what()));
    }
  }).detach();
  ended = result.wait_for(30s) == std::future_status::ready;
  return ended ? result.get() : std::optional<std::string>("held up");
}

void write_through(Place place) {
  if (place == Place::debug_log) {
    _debug_log("eine Zeile");
  } else if (place == Place::product_log) {
    const Descriptor log = open_product_log(path_of(place));
    write_all(log.get(), "eine Zeile\n");
  } else {
    install_setup_package(package(), [](const std::string&) {});
  }
}

class EntryInTheWay : public test::TempHome, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(EntryInTheWay, IsReplacedOrNamedInTheFailureAndNeverHoldsTheWriteUp) {
  const InTheWay row = GetParam();
  const fs::path place = path_of(row.place);
  const fs::path outside = home / "outside" / "keep.txt";
  write_file(outside, "keep me");
  fs::create_directories(INSTALL_DIR);
  if (row.kind == Kind::link) {
    fs::create_symlink(outside, place);
  } else if (row.kind == Kind::folder) {
    write_file(place / "inside", "a file in the folder");
  } else {
    test::make_special(
        place, row.kind == Kind::named_pipe ? test::Special::named_pipe : test::Special::socket);
  }

  bool ended = false;
  const std::optional<std::string> failure =
      within_bound([at = row.place] { write_through(at); }, ended);
  ASSERT_TRUE(ended) << "the write is held up at " << place;

  EXPECT_EQ(read_file(outside), "keep me");
  if (row.kind == Kind::folder) {
    ASSERT_TRUE(failure) << "the write succeeded";
    EXPECT_NE(failure->find(place.string()), std::string::npos) << *failure;
    EXPECT_EQ(read_file(place / "inside"), "a file in the folder");
    return;
  }
  ASSERT_FALSE(failure) << *failure;
  ASSERT_EQ(test::type_at(place), fs::file_type::regular);
  if (row.place == Place::entry) {
    EXPECT_EQ(read_file(place), "payload");
  }
  if (row.place == Place::archive) {
    EXPECT_EQ(read_file(place), package());
  }
  if (row.place == Place::marker) {
    EXPECT_TRUE(std::regex_match(read_file(place), std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+)")));
  }
  if (row.place == Place::debug_log || row.place == Place::product_log) {
    EXPECT_EQ(read_file(place), "eine Zeile\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryInTheWay,
    ::testing::Values(InTheWay{Place::entry, Kind::link}, InTheWay{Place::entry, Kind::named_pipe},
                      InTheWay{Place::entry, Kind::socket}, InTheWay{Place::entry, Kind::folder},
                      InTheWay{Place::archive, Kind::link},
                      InTheWay{Place::archive, Kind::named_pipe},
                      InTheWay{Place::archive, Kind::socket},
                      InTheWay{Place::archive, Kind::folder}, InTheWay{Place::marker, Kind::link},
                      InTheWay{Place::marker, Kind::named_pipe},
                      InTheWay{Place::marker, Kind::socket}, InTheWay{Place::debug_log, Kind::link},
                      InTheWay{Place::product_log, Kind::link}),
    [](const auto& test_case) {
      return std::string(place_name(test_case.param.place)) + "_" + kind_name(test_case.param.kind);
    });

}  // namespace
}  // namespace olvaro
