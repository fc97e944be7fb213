// Unpacks a generated setup package of about 200 MB in 5,000 files with unzip_archive (which
// brings every file onto the storage) and with Info-ZIP "unzip -o -q", alone and followed by
// "sync" (which brings everything onto the storage), best of three runs each, and prints the
// ratios. Then installs the
// package with install_setup_package in a child process and prints its peak RSS against the
// package size.
//
// usage: unpack_bench [work-dir]   (default: $TMPDIR/olvaro-unpack-bench; the package is kept
// there and reused by later runs)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/setup_install.h"
#include "install/unzip.h"
#include "peak_rss.h"
#include "process/child_env.h"
#include "process/spawn.h"
#include "state/app_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int FILES = 5000;
constexpr int ROUNDS = 3;
constexpr double MB = 1024.0 * 1024.0;

// Python-like source text: indented lines of identifiers drawn with a skewed frequency.
std::string source_text(std::mt19937& random, std::size_t size,
                        const std::vector<std::string>& words) {
  static const char* const punctuation[] = {"(", ")", ", ", " = ", ".", ":", " + ", "[", "]"};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text;
  text.reserve(size + 200);
  while (text.size() < size) {
    text.append(4 * (random() % 4), ' ');
    const int tokens = 3 + static_cast<int>(random() % 9);
    for (int t = 0; t < tokens; ++t) {
      const double u = unit(random);
      text += words[static_cast<std::size_t>(u * u * u * static_cast<double>(words.size()))];
      text += punctuation[random() % std::size(punctuation)];
    }
    text += '\n';
  }
  text.resize(size);
  return text;
}

// Machine-code-like bytes: mostly small values and zeros, some noise.
std::string binary_data(std::mt19937& random, std::size_t size) {
  std::string data(size, '\0');
  std::geometric_distribution<int> small(0.08);
  for (char& c : data) {
    const unsigned r = random() % 8;
    c = static_cast<char>(r == 0 ? random() : r < 3 ? 0 : std::min(small(random), 255));
  }
  return data;
}

std::vector<std::string> vocabulary(std::mt19937& random) {
  std::vector<std::string> words = {"def",   "self", "return", "import", "if",
                                    "else",  "for",  "in",     "None",   "True",
                                    "class", "from", "not",    "and",    "lambda"};
  while (words.size() < 3000) {
    std::string word;
    const int length = 2 + static_cast<int>(random() % 11);
    for (int i = 0; i < length; ++i) word += static_cast<char>('a' + random() % 26);
    if (random() % 3 == 0) {
      word += '_';
      word += std::to_string(random() % 100);
    }
    words.push_back(word);
  }
  return words;
}

// Writes the package: FILES files in nested folders, sizes spread from 1 KiB to 512 KiB, four
// in five of them source text and the rest binary.
void generate_package(const fs::path& path) {
  std::printf("generating %s ...\n", path.c_str());
  std::fflush(stdout);
  std::mt19937 random(2026);
  const auto words = vocabulary(random);
  std::uniform_real_distribution<double> log_size(std::log(1024.0), std::log(512.0 * 1024.0));
  std::vector<std::string> contents;
  contents.reserve(FILES);
  const fs::path partial = path.string() + ".partial";
  int error = 0;
  zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + partial.string());
  for (int i = 0; i < FILES; ++i) {
    const auto size = static_cast<std::size_t>(std::exp(log_size(random)));
    const bool binary = i % 5 == 4;
    contents.push_back(binary ? binary_data(random, size) : source_text(random, size, words));
    const std::string name = "site-packages/pkg" + std::to_string(i % 40) + "/sub" +
                             std::to_string(i % 7) + "/module_" + std::to_string(i) +
                             (binary ? ".so" : ".py");
    zip_source_t* source = zip_source_buffer(archive, contents.back().data(), size, 0);
    if (zip_file_add(archive, name.c_str(), source, 0) < 0) {
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + partial.string());
  fs::rename(partial, path);
}

// Runs argv to its end and returns its wall time in seconds.
double run_process(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = olvaro::spawn_process(
      argv[0], argv, olvaro::environment_entries(olvaro::current_environment()), fs::current_path(),
      {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, olvaro::Leader::process_group);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_whole(const fs::path& path) {
  std::string data(fs::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// The child: installs the package, read into memory, with HOME set to home; writes the seconds it
// took and its peak RSS.
int install_child(const fs::path& package, const fs::path& home, const fs::path& result) {
  ::setenv("HOME", home.c_str(), 1);
  olvaro::init_module_constants();
  const std::string body = read_whole(package);
  const auto start = Clock::now();
  olvaro::install_setup_package(body, [](const std::string&) {});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::ofstream(result) << seconds << " " << peak_rss();
  return 0;
}

double unpacked_size(const fs::path& dir) {
  double total = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file()) total += static_cast<double>(item.file_size());
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 5 && std::string(argv[1]) == "--install-child") {
    return install_child(argv[2], argv[3], argv[4]);
  }
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olvaro-unpack-bench";
  fs::create_directories(work);
  const fs::path package = work / "package.zip";
  if (!fs::exists(package)) generate_package(package);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string unzip = olvaro::find_executable("unzip", path);
  if (unzip.empty()) throw std::runtime_error("Info-ZIP unzip not found on PATH");

  const fs::path reference_dir = work / "out-unzip";
  const fs::path ours_dir = work / "out-ours";
  const fs::path home = work / "home";
  const std::string sync = olvaro::find_executable("sync", path);
  if (sync.empty()) throw std::runtime_error("sync not found on PATH");
  double reference = 1e9;
  double synced_reference = 1e9;
  double ours = 1e9;
  double installing = 1e9;
  double peak = 0;
  double unpacked = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (const fs::path& dir : {reference_dir, ours_dir, home}) fs::remove_all(dir);
    fs::create_directories(ours_dir);

    // Nothing of an earlier round's left to write out.
    run_process({sync});
    const double unzipped =
        run_process({unzip, "-o", "-q", package.string(), "-d", reference_dir.string()});
    reference = std::min(reference, unzipped);
    synced_reference = std::min(synced_reference, unzipped + run_process({sync}));

    const auto start = Clock::now();
    olvaro::unzip_archive(package, ours_dir);
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    unpacked = unpacked_size(ours_dir);

    const fs::path result = work / "child-result.txt";
    run_process({fs::absolute(argv[0]).string(), "--install-child", package.string(), home.string(),
                 result.string()});
    double seconds = 0;
    double child_peak = 0;
    std::ifstream(result) >> seconds >> child_peak;
    installing = std::min(installing, seconds);
    peak = std::max(peak, child_peak);
  }
  for (const fs::path& dir : {reference_dir, ours_dir, home}) fs::remove_all(dir);

  const double package_size = static_cast<double>(fs::file_size(package));
  std::printf("package: %d files, %.1f MB unpacked, %.1f MB archive\n", FILES, unpacked / MB,
              package_size / MB);
  std::printf("unzip -o -q             best of %d: %.3f s\n", ROUNDS, reference);
  std::printf("unzip -o -q, then sync   best of %d: %.3f s\n", ROUNDS, synced_reference);
  std::printf(
      "unzip_archive           best of %d: %.3f s  ratio %.2f to unzip, %.2f to unzip + sync\n",
      ROUNDS, ours, ours / reference, ours / synced_reference);
  std::printf("install_setup_package   best of %d: %.3f s  ratio %.2f (also saves the archive)\n",
              ROUNDS, installing, installing / reference);
  std::printf(
      "peak RSS while installing: %.1f MB = package + %.1f MB (target <= package + 40 MB)\n",
      peak / MB, (peak - package_size) / MB);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "unpack_bench: %s\n", error.what());
  return 1;
}
