// Wall time of a returning user's start with nothing to show (stand-in service on loopback,
// product started), as ratios against a bare `python3 -c pass` and against the floor; and the
// launcher's own CPU time for the same start over https, with a trust file of the system's size,
// against over http.
// Usage: start_bench [runs]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
#include <string>
#include <vector>

#include "devservice/service.h"
#include "state/app_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;  // user and system time of the process itself (and what it waited for)
};

Run run(const std::vector<std::string>& command, const std::vector<std::string>& env) {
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    std::exit(1);
  }
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          ms(usage.ru_utime) + ms(usage.ru_stime)};
}

double run_ms(const std::vector<std::string>& command, const std::vector<std::string>& env) {
  return run(command, env).wall_ms;
}

void shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A test CA and a certificate for 127.0.0.1 signed by it, in dir.
void make_certificates(const fs::path& dir) {
  const std::string d = dir.string() + "/";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  shell("openssl req -x509" + key + " -keyout " + d + "ca.key -out " + d +
        "ca.pem -days 2 -subj '/CN=Olvaro Bench CA'");
  shell("openssl req -new" + key + " -keyout " + d + "server.key -out " + d +
        "server.csr -subj /CN=127.0.0.1");
  std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
  shell("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
        "ca.key -CAcreateserial -days 2 -out " + d + "server.pem -extfile " + d + "server.ext");
}

constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Puts bundle in place of the system's trust file for this process and its children; false where
// no private mount namespace can be made (not root). Must run before any thread exists.
bool trust_bundle_in_place(const fs::path& bundle) {
#if defined(__linux__)
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(bundle.c_str(), SYSTEM_BUNDLE, nullptr, MS_BIND, nullptr) == 0;
#else
  (void)bundle;
  return false;
#endif
}

std::size_t count_certificates(const fs::path& bundle) {
  std::ifstream in(bundle);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line == "-----BEGIN CERTIFICATE-----";
  return n;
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
  const fs::path home =
      fs::temp_directory_path() / ("olvaro-start-bench-" + std::to_string(getpid()));
  const fs::path app_dir = home / "Library" / "Application Support" / "GetOlvaro";
  write(app_dir / "session.json", R"({"token": "t", "device_session": "d"})");
  write(app_dir / "olvaro" / ".setup_complete", "2026-09-05T12:00:00");
  write(app_dir / "olvaro" / "olvaro_morgen.py", "");
  write(app_dir / "olvaro" / "olvaro_voice.py", "");
  write(home / "bin" / "python3", "#!/bin/sh\n");
  fs::permissions(home / "bin" / "python3", fs::perms::owner_all);

  // The system's trust file with the test CA added, in the system file's place; and the same
  // roots as a folder searched by hashed name, one certificate at a time.
  bool tls = false;
  if (fs::exists(SYSTEM_BUNDLE) && fs::is_directory("/etc/ssl/certs")) {
    make_certificates(home);
    {
      std::ifstream system(SYSTEM_BUNDLE), ca(home / "ca.pem");
      std::ofstream(home / "bundle.crt") << system.rdbuf() << ca.rdbuf();
    }
    fs::create_directories(home / "capath");
    for (const auto& entry : fs::directory_iterator("/etc/ssl/certs")) {
      if (entry.is_symlink() && entry.path().filename().string().find('.') == 8) {
        fs::copy_symlink(entry.path(), home / "capath" / entry.path().filename());
      }
    }
    shell("cp " + (home / "ca.pem").string() + " " + (home / "capath").string() +
          "/$(openssl x509 -hash -noout -in " + (home / "ca.pem").string() + ").0");
    tls = trust_bundle_in_place(home / "bundle.crt");
  }

  olvaro::devservice::Config config;
  config.version = std::string(olvaro::LOCAL_VERSION);
  olvaro::devservice::Service service(config);
  service.start();
  const std::string server = service.address();
  olvaro::devservice::Service tls_service(config);
  if (tls) tls_service.start(0, olvaro::devservice::Tls{home / "server.pem", home / "server.key"});

  const std::vector<std::string> env = {"HOME=" + home.string(),
                                        "PATH=" + (home / "bin").string() + ":/usr/bin:/bin",
                                        "OLVARO_SERVER=" + server};
  std::vector<std::string> tls_env = env;
  tls_env.back() = "OLVARO_SERVER=" + tls_service.address();
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

  std::vector<double> launcher, bare_python, floor;
  std::vector<double> http_cpu, https_cpu, http_wall, https_wall, file_cpu, folder_cpu;
  for (int i = 0; i < runs + 3; ++i) {  // the first three warm the caches and are dropped
    const Run l = run({OLVARO_LAUNCHER}, env);
    const double p = run_ms({python, "-c", "pass"}, env);
    const double f = run_ms({START_FLOOR, server}, env);
    const std::string https = tls_service.address();
    const Run s = tls ? run({OLVARO_LAUNCHER}, tls_env) : Run{};
    const Run ff =
        tls ? run({START_FLOOR, https, "--cafile", (home / "bundle.crt").string()}, env) : Run{};
    const Run fd =
        tls ? run({START_FLOOR, https, "--capath", (home / "capath").string()}, env) : Run{};
    if (i < 3) continue;
    file_cpu.push_back(ff.cpu_ms);
    folder_cpu.push_back(fd.cpu_ms);
    launcher.push_back(l.wall_ms);
    bare_python.push_back(p);
    floor.push_back(f);
    http_cpu.push_back(l.cpu_ms);
    http_wall.push_back(l.wall_ms);
    https_cpu.push_back(s.cpu_ms);
    https_wall.push_back(s.wall_ms);
  }
  service.stop();
  tls_service.stop();

  const double l = median(launcher), p = median(bare_python), f = median(floor);
  std::printf(
      "returning user's start (median of %d): launcher %.1f ms, %s -c pass %.1f ms, "
      "libcurl floor %.1f ms\n",
      runs, l, python.c_str(), p, f);
  std::printf("  launcher / python3 -c pass = %.2f (target <= 1.0)\n", l / p);
  std::printf("  launcher / floor           = %.2f (target <= 1.5)\n", l / f);
  if (tls) {
    const double hc = median(https_cpu), pc = median(http_cpu);
    std::printf(
        "same start over https, trust file of %zu certificates, alternated with http "
        "(median of %d):\n",
        count_certificates(home / "bundle.crt"), runs);
    std::printf("  launcher CPU (user + system): https %.1f ms, http %.1f ms\n", hc, pc);
    std::printf("  https / http CPU           = %.2f (target <= 4.5)\n", hc / pc);
    std::printf("  wall: https %.1f ms, http %.1f ms\n", median(https_wall), median(http_wall));
    std::printf(
        "  note: libcurl alone over https, each request parsing the trust store anew: "
        "CPU %.1f ms with the file, %.1f ms with the same roots as a hashed folder\n",
        median(file_cpu), median(folder_cpu));
  } else {
    std::printf(
        "same start over https: skipped (no private mount namespace: Linux and root only)\n");
  }
  fs::remove_all(home);
  return 0;
}
