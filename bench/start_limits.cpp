// How late past its limit a request fails when the web service falls silent, for each stage of
// the exchange and for a name server that never answers. Target: at most 100 ms for every row.
// With "unresolvable": when the name server gives up before the limit, how long an update check
// and a login take against their own limits (3 s and 15 s), and which failure the login shows.
// Target: no later than 100 ms past the limit, with the name look-up's failure.
// Usage: start_limits [runs] | start_limits unresolvable BUILD-NAME
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raw_server.h"
#include "server/api.h"
#include "server/checks.h"
#include "server/http.h"
#include "state/app_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using olvaro::test::RawServer;

constexpr auto LIMIT = 500ms;
const std::string HEADERS = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";

void use_server(const std::string& server) {
  ::setenv("OLVARO_SERVER", server.c_str(), 1);
  olvaro::init_module_constants();
}

// Milliseconds past its limit (and the server's own pauses) until the request failed with the
// time-limit failure; nothing when it failed otherwise.
std::optional<double> late_ms(std::chrono::milliseconds pauses) {
  olvaro::HttpRequest request;
  request.path = "/api/desktop/version";
  request.limit = LIMIT;
  const auto start = Clock::now();
  try {
    olvaro::http_request(request);
  } catch (const olvaro::TransportError& error) {
    if (error.kind() != olvaro::TransportError::Kind::timeout) {
      std::fprintf(stderr, "  %s\n", error.what());
      return std::nullopt;
    }
  }
  const auto elapsed = Clock::now() - start;
  return std::chrono::duration<double, std::milli>(elapsed - pauses - LIMIT).count();
}

void write_resolv_conf(const std::filesystem::path& dir, const char* options) {
  std::ofstream(dir / "resolv.conf") << "nameserver 127.85.0.53\noptions " << options << "\n";
}

// A name server that never answers, in a private mount namespace of this process; false when
// that cannot be made (not root).
bool use_silent_name_server(const std::filesystem::path& dir) {
#if !defined(__linux__)
  (void)dir;
  return false;
#else
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  ::inet_pton(AF_INET, "127.85.0.53", &address.sin_addr);
  if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  write_resolv_conf(dir, "timeout:10 attempts:2");
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
#endif
}

// The update check and the login against a name that the name server gives up on before the
// limit; one line per exchange: its end against its limit, and what the login reported.
void unresolvable_rows(const std::filesystem::path& dir, const char* build) {
  use_server("https://dienst.olvaro.test");
  const auto report = [&](const char* name, std::chrono::milliseconds limit, const char* options,
                          int runs, const std::function<std::string()>& exchange) {
    write_resolv_conf(dir, options);
    std::vector<double> ends;
    std::string outcome;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      outcome = exchange();
      ends.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ends.begin(), ends.end());
    std::printf(
        "  %-24s %-20s Ende nach %7.1f ms (hoechstens), %+7.1f ms zur Grenze %5lld ms%s%s\n", name,
        build, ends.back(), ends.back() - static_cast<double>(limit.count()),
        static_cast<long long>(limit.count()), outcome.empty() ? "" : ": ", outcome.c_str());
  };
  // The name server gives up after 2 s (check) and 8 s (login): a second look-up of the name
  // would end after the limit.
  report("Update-Pruefung", olvaro::CHECK_LIMIT, "timeout:2 attempts:1", 3, [] {
    olvaro::check_for_update();
    return std::string();
  });
  report("Anmeldung", std::chrono::seconds(15), "timeout:8 attempts:1", 1, [] {
    try {
      olvaro::api_login("kunde@example.de", "geheim");
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string("angemeldet");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool unresolvable = argc > 2 && std::string(argv[1]) == "unresolvable";
  const int runs = argc > 1 && !unresolvable ? std::atoi(argv[1]) : 5;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("olvaro-limits-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("HOME", dir.c_str(), 1);
  olvaro::http_global_init();
  const bool silent_dns = use_silent_name_server(dir);
  if (unresolvable) {
    if (silent_dns) {
      unresolvable_rows(dir, argv[2]);
    } else {
      std::printf("  uebersprungen (kein eigener Mount-Namensraum: nur unter Linux als root)\n");
    }
    std::filesystem::remove_all(dir);
    std::fflush(nullptr);
    std::_Exit(0);
  }

  struct Row {
    const char* name;
    std::function<std::string(std::vector<int>&, std::optional<RawServer>&)> serve;
    std::chrono::milliseconds pauses;
  };
  const std::vector<Row> rows = {
      {"Verbindung wird nie angenommen",
       [](auto& sockets, auto&) {
         return "http://127.0.0.1:" +
                std::to_string(olvaro::test::listener_that_never_accepts(sockets));
       },
       0ms},
      {"kein Byte der Antwort",
       [](auto&, auto& server) { return server.emplace(std::vector<RawServer::Step>{}).address(); },
       0ms},
      {"Stille nach den Kopfzeilen",
       [](auto&, auto& server) {
         return server.emplace(std::vector<RawServer::Step>{{0ms, HEADERS}}).address();
       },
       0ms},
      {"Stille nach zwei Bytes",
       [](auto&, auto& server) {
         return server.emplace(std::vector<RawServer::Step>{{0ms, HEADERS + "ab"}}).address();
       },
       0ms},
      {"Stille zwischen Tropfen",
       [](auto&, auto& server) {
         return server
             .emplace(
                 std::vector<RawServer::Step>{{0ms, HEADERS}, {LIMIT / 2, "a"}, {LIMIT / 2, "b"}})
             .address();
       },
       LIMIT},
  };

  std::printf("Grenze %lld ms, %d Laeufe je Zeile; Verspaetung nach der Grenze (Ziel <= 100 ms)\n",
              static_cast<long long>(LIMIT.count()), runs);
  const auto report = [&](const char* name, const std::function<std::optional<double>()>& once) {
    std::vector<double> late;
    for (int i = 0; i < runs; ++i) {
      const auto ms = once();
      if (!ms) {
        std::printf("  %-34s keine Zeitueberschreitung\n", name);
        return;
      }
      late.push_back(*ms);
    }
    std::sort(late.begin(), late.end());
    std::printf("  %-34s Median %6.1f ms, hoechstens %6.1f ms\n", name, late[late.size() / 2],
                late.back());
  };
  for (const Row& row : rows) {
    report(row.name, [&] {
      std::vector<int> sockets;
      std::optional<RawServer> server;
      use_server(row.serve(sockets, server));
      const auto ms = late_ms(row.pauses);
      olvaro::test::close_sockets(sockets);
      return ms;
    });
  }
  if (silent_dns) {
    report("Namensserver antwortet nie", [] {
      use_server("https://dienst.olvaro.test");
      return late_ms(0ms);
    });
  } else {
    std::printf("  %-34s uebersprungen (kein eigener Mount-Namensraum: nur unter Linux als root)\n",
                "Namensserver antwortet nie");
  }
  std::filesystem::remove_all(dir);
  std::fflush(nullptr);
  std::_Exit(0);  // name look-ups that never end may still run in their threads
}
