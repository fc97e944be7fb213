#include "program_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <sstream>

#include "product_start/running_product.h"
#include "state/app_dir.h"
#include "state/install_marker.h"
#include "state/session.h"

namespace olvaro::test {
namespace fs = std::filesystem;

void ProgramFixture::SetUp() {
  TempHome::SetUp();
  fake_bin = home / "fake-bin";
  package_dir = home / "package";
  fs::create_directories(fake_bin);
  fs::create_directory(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  config.accounts.push_back(
      {account::EMAIL, account::PASSWORD, account::TOKEN, account::DEVICE_SESSION, true, ""});
}

void ProgramFixture::TearDown() {
  kill_program();
  if (service) service->stop();
  TempHome::TearDown();
}

void ProgramFixture::write_package(const std::string& setup_sh, const std::string& morgen,
                                   const std::string& voice) {
  write_script(package_dir / "setup.sh", setup_sh);
  write_file(package_dir / "olvaro_morgen.py", morgen);
  write_file(package_dir / "olvaro_voice.py", voice);
}

std::string ProgramFixture::serve() {
  if (service) service->stop();
  if (fs::exists(package_dir)) config.package = devservice::zip_folder(package_dir);
  service = std::make_unique<devservice::Service>(config);
  service->start();
  return service->address();
}

void ProgramFixture::install_earlier() {
  _save_session(config.accounts.front().token, config.accounts.front().device_session);
  write_file(INSTALL_DIR / "olvaro_morgen.py", "");
  write_file(INSTALL_DIR / "olvaro_voice.py", "");
  write_file(install_marker_path(), "2026-01-01T00:00:00");
}

std::vector<std::string> ProgramFixture::program_env(const XSession* x,
                                                     const std::optional<std::string>& server,
                                                     const std::optional<std::string>& path) const {
  std::vector<std::string> env = {
      "HOME=" + home.string(),
      "PATH=" + path.value_or(fake_bin.string() + ":/usr/bin:/bin"),
      "OLVARO_SERVER=" + server.value_or(service ? service->address() : ""),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
  };
  if (x) {
    env.push_back("DISPLAY=" + x->display());
    env.push_back("QT_QPA_PLATFORM=xcb");
  }
  return env;
}

void ProgramFixture::start_launcher(std::vector<std::string> env, const ProgramStart& how) {
  child = start_program(program, std::move(env), how);
}

int ProgramFixture::wait_for_end(std::chrono::seconds limit) {
  const auto status = wait_for_exit(child, limit);
  if (!status) kill_program();
  child = -1;
  return status.value_or(-1);
}

std::optional<int> ProgramFixture::run_to_end(std::vector<std::string> env,
                                              const std::function<void()>& drive,
                                              const ProgramStart& how, std::chrono::seconds limit) {
  start_launcher(std::move(env), how);
  if (drive) drive();
  const int status = wait_for_end(limit);
  return status < 0 ? std::nullopt : std::optional<int>(status);
}

void ProgramFixture::kill_program() {
  if (child <= 0) return;  // kill(-1) would reach every process of the user
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  child = -1;
}

bool ProgramFixture::earlier_product_ended() {
  return eventually([] { return !running_product(); });
}

std::vector<std::string> ProgramFixture::request_paths() const {
  std::vector<std::string> paths;
  for (const auto& request : service->requests()) paths.push_back(request.path);
  return paths;
}

std::vector<std::string> ProgramFixture::lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(fs::exists(file) ? read_file(file) : "");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ProgramFixture::eventually_read(const fs::path& path, const std::string& expected) {
  std::string content;
  eventually([&] { return (content = read_file(path)) == expected; }, std::chrono::seconds(20));
  return content;
}

}  // namespace olvaro::test
