// olvaro-devservice: the local stand-in of the maker's web service, for development and the demo.
//   olvaro-devservice [--config FILE] [--port N] [--cert FILE --key FILE]
// Prints the port it listens on (on 127.0.0.1) as one line, then serves until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "devservice/service.h"

namespace {

struct Options {
  std::string config_file = OLVARO_DEMO_CONFIG;
  int port = 0;
  std::optional<olvaro::devservice::Tls> tls;
};

Options parse_options(int argc, char** argv) {
  Options options;
  std::string cert;
  std::string key;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("Option ohne Wert: " + option);
    const std::string value = argv[i + 1];
    if (option == "--config") {
      options.config_file = value;
    } else if (option == "--port") {
      options.port = std::stoi(value);
    } else if (option == "--cert") {
      cert = value;
    } else if (option == "--key") {
      key = value;
    } else {
      throw std::runtime_error("Unbekannte Option: " + option);
    }
  }
  if (!cert.empty() || !key.empty()) options.tls = olvaro::devservice::Tls{cert, key};
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any thread exists, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    const Options options = parse_options(argc, argv);
    olvaro::devservice::Service service(olvaro::devservice::load_config(options.config_file));
    const int port = service.start(options.port, options.tls);
    std::cout << port << std::endl;
    std::cerr << "Stand-in-Dienst läuft auf " << service.address() << " (Strg+C beendet ihn)"
              << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& error) {
    std::cerr << "olvaro-devservice: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
