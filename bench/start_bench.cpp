// Wall time of a returning user's start with nothing to show (stand-in service on loopback,
// product started), as ratios against a bare `python3 -c pass` and against the floor.
// Usage: start_bench [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devservice/service.h"
#include "state/app_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double run_ms(const std::vector<std::string>& command, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  const fs::path home = fs::temp_directory_path() / ("olvaro-start-bench-" + std::to_string(getpid()));
  const fs::path app_dir = home / "Library" / "Application Support" / "GetOlvaro";
  write(app_dir / "session.json", R"({"token": "t", "device_session": "d"})");
  write(app_dir / "olvaro" / ".setup_complete", "2026-09-05T12:00:00");
  write(app_dir / "olvaro" / "olvaro_morgen.py", "");
  write(app_dir / "olvaro" / "olvaro_voice.py", "");
  write(home / "bin" / "python3", "#!/bin/sh\n");
  fs::permissions(home / "bin" / "python3", fs::perms::owner_all);

  olvaro::devservice::Config config;
  config.version = std::string(olvaro::LOCAL_VERSION);
  olvaro::devservice::Service service(config);
  service.start();
  const std::string server = service.address();

  const std::vector<std::string> env = {"HOME=" + home.string(),
                                        "PATH=" + (home / "bin").string() + ":/usr/bin:/bin",
                                        "OLVARO_SERVER=" + server};
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

  std::vector<double> launcher, bare_python, floor;
  for (int i = 0; i < runs + 3; ++i) {  // the first three warm the caches and are dropped
    const double l = run_ms({OLVARO_LAUNCHER}, env);
    const double p = run_ms({python, "-c", "pass"}, env);
    const double f = run_ms({START_FLOOR, server}, env);
    if (i < 3) continue;
    launcher.push_back(l);
    bare_python.push_back(p);
    floor.push_back(f);
  }
  service.stop();
  fs::remove_all(home);

  const double l = median(launcher), p = median(bare_python), f = median(floor);
  std::printf("returning user's start (median of %d): launcher %.1f ms, %s -c pass %.1f ms, "
              "libcurl floor %.1f ms\n", runs, l, python.c_str(), p, f);
  std::printf("  launcher / python3 -c pass = %.2f (target <= 1.0)\n", l / p);
  std::printf("  launcher / floor           = %.2f (target <= 1.5)\n", l / f);
  return 0;
}
